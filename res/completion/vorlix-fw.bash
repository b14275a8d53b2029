# bash completion for vorlix-fw: the subcommands, their options, .dat files for check and flash, and for --port
# the ports of the receivers present, as `vorlix-fw list --json` gives them.

_vorlix_fw_ports() {
    # The receivers of this very command line: --simulate N, when given, lists the simulated ones.
    local -a simulate=()
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --simulate)
                simulate=(--simulate)
                [[ ${COMP_WORDS[i + 1]} =~ ^[0-9]+$ ]] && simulate+=("${COMP_WORDS[i + 1]}")
                ;;
        esac
    done
    # A bounded wait: a receiver that does not answer must not hang the shell.
    timeout 5 "${COMP_WORDS[0]}" "${simulate[@]}" --json list 2>/dev/null |
        grep -o '"port":"[^"]*"' | sed 's/^"port":"//; s/"$//'
}

_vorlix_fw() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local global="-h --help --help-all --version --simulate --json -v --verbose --trace"
    local subcommands="list info check flash"

    case $prev in
        --port)
            COMPREPLY=($(compgen -W "$(_vorlix_fw_ports)" -- "$cur"))
            return
            ;;
        --device)
            COMPREPLY=($(compgen -W "$(ls -d /dev/hidraw* 2>/dev/null)" -- "$cur"))
            return
            ;;
        --trace | --results)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --boot-timeout | --idle-timeout | --count)
            # Seconds or a count: nothing to offer. (--simulate's count is optional, so a subcommand may follow it.)
            return
            ;;
    esac

    # The subcommand, if one is on the line already.
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            list | info | check | flash)
                command=${COMP_WORDS[i]}
                break
                ;;
        esac
    done

    local options
    case $command in
        "")
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$global" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
            fi
            return
            ;;
        list) options="-h --help" ;;
        info) options="-h --help --port --device" ;;
        check) options="-h --help" ;;
        flash)
            options="-h --help -y --yes --port --device --all --boot-timeout --watch --count --idle-timeout"
            options+=" --allow-reinstall --allow-older --results"
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        check | flash)
            # Firmware files, and folders to look for them in.
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.[dD][aA][tT]' -- "$cur") $(compgen -d -- "$cur"))
            ;;
    esac
}

complete -F _vorlix_fw vorlix-fw
