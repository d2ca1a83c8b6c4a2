# bash completion for olvenpak: commands, their options, code pages, volume
# files (*.pak) and the ROOT folder. Plain bash: no helper package needed.

_olvenpak() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The Windows code pages of the game's players, all decoded on Linux.
    local codepages="437 737 775 850 852 855 857 860 861 862 863 865 866 869 874 932 936 949 950
                     1250 1251 1252 1253 1254 1255 1256 1257 1258"
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "list info extract test --help --version" -- "$cur")
        return
    fi

    local options
    case ${COMP_WORDS[1]} in
    list) options="--json --codepage" ;;
    info) options="--json" ;;
    extract) options="--quiet --codepage" ;;
    test) options="" ;;
    *) return ;;
    esac

    # "--codepage CP" and "--codepage=CP" (readline splits at the "=").
    if [[ $prev == --codepage ]] ||
        [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --codepage ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$codepages" -- "$cur")
        return
    fi

    # Count the operands before the cursor; "--" ends the options.
    local i word operands=0 ended=
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended || $word != -?* ]]; then
            [[ $word == = || ${COMP_WORDS[i - 1]} == = ]] && continue
            [[ ${COMP_WORDS[i - 1]} == --codepage && -z $ended ]] && continue
            ((operands++))
        elif [[ $word == -- ]]; then
            ended=1
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi

    compopt -o filenames 2>/dev/null
    case $operands in
    0) # VOLUME: volume files and the folders that may hold them
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][aA][kK]' -- "$cur"; compgen -d -- "$cur") ;;
    1) # ROOT of extract
        [[ ${COMP_WORDS[1]} == extract ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    esac
}

complete -F _olvenpak olvenpak
