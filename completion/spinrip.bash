# bash completion for spinrip: options, the values some of them take, and
# files for everything else.
_spinrip()
{
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        -i) COMPREPLY=($(compgen -W "kvt adf raw mfm hfe img trd dsk udi imd" -- "$cur")); return ;;
        -o) COMPREPLY=($(compgen -W "udi adf img trd dsk hfe hfe3 scp imd ssd dsd atr auto" -- "$cur")); return ;;
        -S) COMPREPLY=($(compgen -W "0 1 both" -- "$cur")); return ;;
        -O|--report) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        -T|-r|-w|-f|-a|-H|-m|-l) return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "-i -o -O -T -S -r -w -f -h --best-revolution --merge --report --pll --pll= --auto-window --scan --help --version" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _spinrip spinrip
