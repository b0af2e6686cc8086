# Reads a program's --help output, then (with a second file) the source of its manual page, and
# writes the page with the OPTIONS list made from the help: the manual cannot list an option the
# program does not know, nor miss one it does.
#
#   awk -v version=V -f manpage.awk HELP SOURCE > PAGE
#   awk -v list=1 -f manpage.awk HELP            prints the options of HELP, one a line: NAME [ARG]
#
# An option entry of the help starts with two spaces and a dash: options with their argument, comma
# separated ("-o, --output FILE"), then the description after a gap; further lines of the
# description are indented deeper, and a list of options ending in a comma goes on on the next line.
# A line that ends in a colon between entries heads the entries after it.
#
# In the source, @OPTIONS@ on a line of its own stands for the entries, @VERSION@ for the version,
# and the lines between `.\" @if-option --NAME` and `.\" @end-if` stay only when the help lists
# --NAME.

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

# Takes the options of an entry's head from `s` into entry n; returns what is left of the line
# (its description). `continues` is set when the list of options goes on on the next line.
function take_options(s,    name, arg, c) {
    continues = 0
    while (match(s, /^--?[A-Za-z0-9][-A-Za-z0-9]*/)) {
        name = substr(s, 1, RLENGTH)
        s = substr(s, RLENGTH + 1)
        arg = ""
        # Its argument is one word in capitals right after it; a gap would start the description.
        if (match(s, /^ [A-Z][A-Z0-9_]*/)) {
            c = substr(s, RLENGTH + 1, 1)
            if (c == "" || c == " " || c == ",") {
                arg = substr(s, 2, RLENGTH - 1)
                s = substr(s, RLENGTH + 1)
            }
        }
        count[n]++
        names[n, count[n]] = name
        args[n, count[n]] = arg
        all[name] = 1
        if (substr(s, 1, 1) != ",") return s
        s = substr(s, 2)
        sub(/^ +/, "", s)
        if (s == "") {
            continues = 1
            return ""
        }
    }
    return s
}

function help_line(line,    rest) {
    if (line ~ /^  -/) {
        if (!(open && pending)) {
            n++
            kind[n] = "option"
            count[n] = 0
            text[n] = ""
        }
        rest = trim(take_options(substr(line, 3)))
        pending = continues
        text[n] = rest
        open = 1
        seen = 1
        return
    }
    if (open && !pending && line ~ /^   +[^ ]/) {
        text[n] = (text[n] == "" ? "" : text[n] " ") trim(line)
        return
    }
    open = 0
    pending = 0
    if (seen && line ~ /^[^ ].*:$/) {
        n++
        kind[n] = "heading"
        text[n] = substr(line, 1, length(line) - 1)
    }
}

# Text for troff: backslashes kept, options in bold with their dashes as minus signs.
function roff(s,    out, word) {
    gsub(/\\/, "\\e", s)
    out = ""
    while (match(s, /(^|[[ (])--?[A-Za-z][-A-Za-z0-9]*/)) {
        if (substr(s, RSTART, 1) != "-") {
            out = out substr(s, 1, RSTART)
            s = substr(s, RSTART + 1)
            RLENGTH--
        } else {
            out = out substr(s, 1, RSTART - 1)
            s = substr(s, RSTART)
        }
        word = substr(s, 1, RLENGTH)
        s = substr(s, RLENGTH + 1)
        gsub(/-/, "\\-", word)
        out = out "\\fB" word "\\fR"
    }
    out = out s
    # A word with a hyphen in it ("Ctrl-C", "fail-above=RATE") is not broken at the hyphen.
    count_words = split(out, words, " ")
    out = ""
    for (w = 1; w <= count_words; w++) {
        if (words[w] ~ /[A-Za-z0-9]-/ && words[w] !~ /\\/) words[w] = "\\%" words[w]
        out = out (w > 1 ? " " : "") words[w]
    }
    if (out ~ /^[.']/) out = "\\&" out
    return out
}

function sentence(s) {
    s = toupper(substr(s, 1, 1)) substr(s, 2)
    if (s !~ /[.:]$/) s = s "."
    return s
}

function option_head(i,    j, head, name) {
    head = ""
    for (j = 1; j <= count[i]; j++) {
        name = names[i, j]
        gsub(/-/, "\\-", name)
        head = head (j > 1 ? ", " : "") "\\fB" name "\\fR"
        if (args[i, j] != "") head = head " \\fI" args[i, j] "\\fR"
    }
    return head
}

function print_options(    i) {
    for (i = 1; i <= n; i++) {
        if (kind[i] == "heading") {
            if (i < n && kind[i + 1] == "option") print ".SS \"" roff(text[i]) "\""
            continue
        }
        print ".TP"
        print option_head(i)
        if (text[i] != "") print roff(sentence(text[i]))
    }
}

FNR == NR {
    help_line($0)
    next
}

# The page's source.
/^\.\\" @if-option / {
    skipping = !($3 in all)
    next
}
/^\.\\" @end-if/ {
    skipping = 0
    next
}
skipping { next }
/^@OPTIONS@$/ {
    print_options()
    next
}
{
    line = $0
    gsub(/@VERSION@/, version, line)
    print line
}

END {
    if (!list) {
        if (n == 0) {
            print "manpage.awk: the help lists no options" > "/dev/stderr"
            exit 1
        }
        exit 0
    }
    # "-o, --output FILE": the short name takes the argument of the long one.
    for (i = 1; i <= n; i++) {
        if (kind[i] != "option") continue
        arg = ""
        for (j = count[i]; j >= 1; j--) {
            if (args[i, j] != "") arg = args[i, j]
            taken[j] = arg
        }
        for (j = 1; j <= count[i]; j++) print names[i, j] (taken[j] == "" ? "" : " " taken[j])
    }
}
