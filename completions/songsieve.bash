# bash completion for songsieve
_songsieve()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
    fi
    case $prev in
        --library)
            if declare -F _filedir >/dev/null; then _filedir xml; else COMPREPLY=($(compgen -f -- "$cur")); fi
            return ;;
        --folder)
            if declare -F _filedir >/dev/null; then _filedir -d; else COMPREPLY=($(compgen -d -- "$cur")); fi
            return ;;
    esac
    COMPREPLY=($(compgen -W "--demo --library --folder --help --help-all --version" -- "$cur"))
}
complete -F _songsieve songsieve
