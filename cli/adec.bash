# Bash completion for adec: the verbs and each verb's options, read from the program's own
# --help, so the completion always knows what the installed program takes.
_adec_help_options() {
    # "  -j, --jobs N    text" -> "--jobs N" (value-taking options keep their placeholder)
    "$1" "$2" --help 2>/dev/null | sed -n -E 's/^ {1,8}(-[A-Za-z], )?(--[a-z][a-z-]*)( [A-Z][^ ]*)?( .*)?$/\2\3/p'
}

_adec() {
    local cur=${COMP_WORDS[COMP_CWORD]} prog=${COMP_WORDS[0]}
    if [[ $COMP_CWORD -eq 1 ]]; then
        local verbs
        verbs=$("$prog" --help 2>/dev/null | sed -n -E 's/^adec ([a-z]+):$/\1/p')
        COMPREPLY=($(compgen -W "$verbs --help --version" -- "$cur"))
        return
    fi
    local verb=${COMP_WORDS[1]} prev=${COMP_WORDS[COMP_CWORD-1]} line options="--help" takes=""
    while read -r line; do
        options+=" ${line%% *}"
        [[ $line == *" "* ]] && takes+=" ${line%% *}"
    done < <(_adec_help_options "$prog" "$verb")
    # The short forms of the options that take a value, from the same help lines.
    takes+=" $("$prog" "$verb" --help 2>/dev/null | sed -n -E 's/^ {1,8}(-[A-Za-z]), --[a-z-]+ [A-Z].*/\1/p' | tr '\n' ' ')"
    if [[ " $takes " == *" $prev "* ]]; then
        # A value: files for an output path, nothing to offer for numbers and texts.
        if [[ $prev == --svg ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
        else
            COMPREPLY=()
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _adec adec
