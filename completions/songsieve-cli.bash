# bash completion for songsieve-cli

# The words of the line, with bash-completion's helpers when they are loaded (a value such as
# kind=MP3 or bitrate:desc stays one word), and from bash's own variables otherwise. A value given
# as --option=VALUE is completed as the option's value.
_songsieve_words()
{
    if declare -F _init_completion >/dev/null; then
        _init_completion -s -n =: || return 1
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        # bash breaks --format=json at the "=": the option is the word before it
        if [[ $cur == = ]]; then
            cur=""
        elif [[ $prev == = && $cword -ge 2 ]]; then
            prev=${COMP_WORDS[COMP_CWORD-2]}
        elif [[ $cur == --?*=* ]]; then
            prev=${cur%%=*}
            cur=${cur#*=}
        fi
    fi
}

_songsieve_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ ${1-} == -d ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_songsieve_cli()
{
    local cur prev words cword
    _songsieve_words || return

    local commands="search mark delete undo script"
    local search_opts="--library --demo --folder --playlist --same --ignore-dead --ignore-file --match --map-folder --itunes-version --format --quiet --version --help -l -p -f -q -V -h"
    local mark_opts="--rule --keep --except-one --sort -r"
    local delete_opts="--delete-files --merge --yes --dry-run --allow-missing -y -n"
    local script_opts="--library --itunes-version --version --help -l -V -h"
    local undo_opts="--list --library --folder --version --help -l -V -h"
    local rules="bitrate-highest bitrate-lowest time-longest time-shortest size-largest size-smallest
                 rating-highest rating-lowest playcount-most playcount-least added-earliest added-latest
                 artwork-with artwork-without kind= folder= dead"
    local columns="name artist album time timev bitrate size sizestring rating playcount pid gid showid location dateaddedv dateadded hasartwork isdead checkbox"

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}

    case $prev in
        -l|--library)
            _songsieve_files xml
            return ;;
        --folder)
            _songsieve_files -d
            return ;;
        --ignore-file)
            _songsieve_files
            return ;;
        -f|--format)
            COMPREPLY=($(compgen -W "tsv csv json html" -- "$cur"))
            return ;;
        --same)
            local done_part="" part=$cur
            if [[ $cur == *,* ]]; then done_part=${cur%,*},; part=${cur##*,}; fi
            COMPREPLY=($(compgen -P "$done_part" -W "name artist album time sound" -- "$part"))
            compopt -o nospace 2>/dev/null
            return ;;
        -r|--rule)
            if [[ $cur == folder=* ]]; then
                cur=${cur#folder=}
                _songsieve_files -d
                return
            fi
            COMPREPLY=($(compgen -W "$rules" -- "$cur"))
            [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
            return ;;
        --match)
            local done_part="" part=$cur
            if [[ $cur == *,* ]]; then done_part=${cur%,*},; part=${cur##*,}; fi
            COMPREPLY=($(compgen -P "$done_part" -W "time time= names artists versions" -- "$part"))
            compopt -o nospace 2>/dev/null
            return ;;
        --keep)
            local done_part="" part=$cur
            if [[ $cur == *,* ]]; then done_part=${cur%,*},; part=${cur##*,}; fi
            COMPREPLY=($(compgen -P "$done_part" -W "${rules% dead}" -- "$part"))
            compopt -o nospace 2>/dev/null
            return ;;
        --sort)
            COMPREPLY=($(compgen -W "$columns $(printf '%s:desc ' $columns)" -- "$cur"))
            return ;;
        --map-folder)
            # FROM=TO: the TO half is a folder here.
            if [[ $cur == *=* ]]; then
                local from=${cur%%=*}=
                cur=${cur#*=}
                _songsieve_files -d
                COMPREPLY=("${COMPREPLY[@]/#/$from}")
            fi
            return ;;
        -p|--playlist|--itunes-version)
            return ;;
    esac

    local opts
    case $command in
        search) opts=$search_opts ;;
        mark) opts="$search_opts $mark_opts" ;;
        delete) opts="$search_opts $mark_opts $delete_opts" ;;
        script) opts=$script_opts ;;
        undo) opts=$undo_opts ;;
        *) return ;;
    esac
    [[ $cur == -* || -z $cur ]] && COMPREPLY=($(compgen -W "$opts" -- "$cur"))
}
complete -F _songsieve_cli songsieve-cli
