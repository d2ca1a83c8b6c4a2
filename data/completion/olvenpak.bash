# bash completion for olvenpak: commands, their options, code pages, volume
# files (*.pak, both volumes of diff, the one after grep's PATTERN), the ROOT folder and the mount
# point. Plain bash: no helper package needed.

_olvenpak() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The Windows code pages of the game's players, all decoded on Linux.
    local codepages="437 737 775 850 852 855 857 860 861 862 863 865 866 869 874 932 936 949 950
                     1250 1251 1252 1253 1254 1255 1256 1257 1258"
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "list info extract test cat diff grep mount --help --version" -- "$cur")
        return
    fi

    # The options of each command, and those of all that take a value.
    local options valued=" --codepage --cache -j --threads --include --exclude "
    case ${COMP_WORDS[1]} in
    list) options="--json --codepage --include --exclude" ;;
    info) options="--json --codepage" ;;
    extract) options="--quiet --codepage --threads --include --exclude" ;;
    test) options="--json --codepage --threads --include --exclude" ;;
    cat) options="--codepage --threads" ;;
    diff) options="--json --content --codepage --threads" ;;
    mount) options="--codepage --foreground --cache" ;;
    grep) options="--ignore-case --fixed-strings --extended-regexp --json --codepage --threads --include --exclude" ;;
    *) return ;;
    esac

    # The option whose value is being completed: "--opt VALUE" or "--opt=VALUE"
    # (readline splits at the "=").
    local option=
    if [[ $prev == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $valued == *" $prev "* ]]; then
        option=$prev
    fi
    case $option in
    --codepage)
        mapfile -t COMPREPLY < <(compgen -W "$codepages" -- "$cur")
        return
        ;;
    ?*) [[ $valued == *" $option "* ]] && return ;;
    esac

    # Count the operands before the cursor; "--" ends the options.
    local i word operands=0 ended=
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=1
        elif [[ -z $ended && ($word == -?* || $word == =) ]]; then
            # An option, or the "=" of "--opt=VALUE"; the value after either
            # is no operand.
            if [[ $word == = || $valued == *" $word "* ]] && ((i + 1 < COMP_CWORD)); then
                [[ $word != = && ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++))
            fi
        else
            ((operands++))
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi

    # grep's PATTERN comes first, then its VOLUME.
    if [[ ${COMP_WORDS[1]} == grep ]]; then
        ((operands == 0)) && return
        ((operands--))
        ((operands > 0)) && return
    fi

    compopt -o filenames 2>/dev/null
    case $operands in
    0) # VOLUME (OLD of diff): volume files and the folders that may hold them
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][aA][kK]' -- "$cur"; compgen -d -- "$cur") ;;
    1) # ROOT of extract, MOUNTPOINT of mount, NEW of diff
        if [[ ${COMP_WORDS[1]} == extract || ${COMP_WORDS[1]} == mount ]]; then
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        elif [[ ${COMP_WORDS[1]} == diff ]]; then
            mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][aA][kK]' -- "$cur"; compgen -d -- "$cur")
        fi
        ;;
    esac
}

complete -F _olvenpak olvenpak
