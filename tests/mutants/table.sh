# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the greet authors
#
# SPDX-License-Identifier: MIT

# Sourced by tests/mutants/judge.sh: a line of tests/mutants/mutants.txt
# read into one mutant (its format is in the table's header) and checked
# against $original, the unchanged main.cpp. Errors are counted by
# count_error (judge.sh).

# Splits a table line into the array `fields` at each '|' not escaped,
# trims the blanks around each field and undoes the escapes \n, \| and \\.
# Returns 1 on any other backslash.
fields=()
split_fields() {
  local line=$1 raw="" field c i j
  fields=()
  for ((i = 0; i <= ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == "\\" ]]; then
      raw+=$c${line:i+1:1}
      i=$((i + 1))
    elif [[ $c == '|' || $i -eq ${#line} ]]; then
      raw=${raw#"${raw%%[![:blank:]]*}"}
      raw=${raw%"${raw##*[![:blank:]]}"}
      field=""
      for ((j = 0; j < ${#raw}; j++)); do
        c=${raw:j:1}
        if [[ $c != "\\" ]]; then
          field+=$c
          continue
        fi
        j=$((j + 1))
        case ${raw:j:1} in
          n) field+=$'\n' ;;
          '|') field+='|' ;;
          "\\") field+="\\" ;;
          *) return 1 ;;
        esac
      done
      fields+=("$field")
      raw=""
    else
      raw+=$c
    fi
  done
}

# Reads the table line LINE, at WHERE, into name, from (the text of main.cpp
# replaced), to (its replacement) and note (empty, or "equivalent: " and
# why). If the line is not one mutant, prints why, as an error of the
# table, and returns 1.
read_mutant() { # line where
  if ! split_fields "$1"; then
    count_error "$2" 'a backslash other than \n, \| or \\'
    return 1
  fi
  name=${fields[0]}
  from=${fields[1]-}
  # shellcheck disable=SC2034 # to is judge.sh's
  to=${fields[2]-}
  note=${fields[3]-}
  if ((${#fields[@]} < 3 || ${#fields[@]} > 4)) || [[ -z $name || -z $from ]] ||
    { [[ -n $note ]] && [[ $note != "equivalent: "?* ]]; }; then
    count_error "$2" 'not "name | text replaced | replacement [| equivalent: reason]"'
    return 1
  fi
}

# Whether the mutant's text replaced occurs exactly once in $original, the
# unchanged main.cpp; if not, prints which, as an error of the table, and
# returns 1.
text_once() { # where
  : "${original?}"
  case $original in
    *"$from"*"$from"*)
      count_error "$name ($1)" "the text replaced occurs more than once in main.cpp"
      return 1
      ;;
    *"$from"*) ;;
    *)
      count_error "$name ($1)" "the text replaced is not in main.cpp"
      return 1
      ;;
  esac
}
