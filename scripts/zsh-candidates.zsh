#!/bin/zsh -f
# Prints, one per line and sorted, the candidates zsh's completion offers at
# the end of LINE, with FPATH_DIR first on the function path. Runs an
# interactive zsh on a pseudo-terminal, as completion needs a line editor.
#   zsh -f scripts/zsh-candidates.zsh FPATH_DIR LINE
zmodload zsh/zpty || exit 2
dir=$1
line=$2
zpty olven zsh -f -i
zpty -w olven "PROMPT=''; RPROMPT=''; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every candidate added goes to the terminal as well, after a marker.
zpty -w olven 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a __olven_hits; builtin compadd -A __olven_hits "$@"
  (( $#__olven_hits )) && print -rl -- "<<"${^__olven_hits}
  builtin compadd "$@"
}'
zpty -w olven 'setopt nolistbeep; bindkey "^I" complete-word; comppostfuncs=(olven_done); olven_done() { print -r -- "<<END>>" }'
zpty -w olven "print -r -- '<<REA''DY>>'"  # the echoed command must not hold the marker
while zpty -r olven out; do [[ $out == *'<<READY>>'* ]] && break; done
zpty -n -w olven "$line"$'\t'
while zpty -r olven out; do
  out=${out//$'\r'/}
  out=${out%$'\n'}
  [[ $out == *'<<END>>'* ]] && break
  [[ $out == *'<<'* ]] && print -r -- ${(Q)out##*<<}
done | sort -u
zpty -d olven
