#!/usr/bin/env python3
"""Writes the seed corpus of the differential fuzz target (fuzz/corpus/differential/).

Two kinds of seed, each a script that runs as main.VORK would:
- e2e-*.VORK: the main script of every end-to-end case (tests/e2e/cases);
- shortcut-*.VORK: programs written for one shortcut each (TARGETED);
- gen-*.VORK: programs put together from the pieces below, which use what
  the shortcuts take: loops that rebind outer names, compare inside until
  and each, calls with arguments, methods, string building, exec and eval
  inside loops. Every piece prints what it worked out, so a shortcut that
  gets it wrong shows in the output.

The output is committed; run this again after changing it or the cases:
    fuzz/make_differential_seeds.py
"""
import pathlib
import random
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "fuzz" / "corpus" / "differential"
CASES = ROOT / "tests" / "e2e" / "cases"


def e2e_mains():
    """(name, script) for every case's main.VORK section without escapes."""
    marker = re.compile(r"^=== (\S+)(?: ([^(]*?))?\s*(\((.*)\))?\s*$")
    for path in sorted(CASES.rglob("*.case")):
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines(keepends=True)
        body, inside, flags = [], False, ""
        for line in lines:
            m = marker.match(line.rstrip("\n")) if line.startswith("=== ") else None
            if m:
                if inside:
                    break
                kind, name, flags = m.group(1), (m.group(2) or "").strip(), m.group(4) or ""
                inside = kind == "main.VORK" or (kind == "file" and name == "main.VORK")
                continue
            if inside:
                body.append(line)
        if not inside and not body:
            continue
        if "escaped" in flags:
            continue
        text = "".join(body)
        if "no final newline" in flags and text.endswith("\n"):
            text = text[:-1]
        name = str(path.relative_to(CASES).with_suffix("")).replace("/", "_")
        yield name, text


# Pieces of programs. {n} is a small count, {v} a fresh suffix for names.
PIECES = [
    # loops that rebind outer names
    """total{v} = 0
list acc{v}
i{v} = 0
until (i{v} < {n}) {{
    add acc{v} (i{v} * 3)
    index acc{v} i{v} last{v}
    total{v} += last{v}
    i{v} += 1
}}
where acc{v} 6 pos{v}
$print$(total{v} "nah")
$print$((" " + $str$(pos{v})))
""",
    """list xs{v}
add xs{v} 1
add xs{v} "two"
add xs{v} 3.5
k{v} = 0
each xs{v} {{
    k{v} = (k{v} + 1)
    list xs{v}
    element = (element + element)
}}
$print$(k{v})
$print$(xs{v})
""",
    # compare inside until and each
    """c{v} = 0
n{v} = 0
until (n{v} < {n}) {{
    compare ((n{v} / 2 * 2) == n{v}) {{
        c{v} += 1
    }}
    compare ((n{v} > 2) and (n{v} < 6)) {{
        c{v} = (c{v} + 10)
    }}
    compare (not n{v} < 3) {{
        c{v} = (c{v} * 1)
    }}
    n{v} += 1
}}
$print$(c{v})
""",
    """s{v} = "a1b2c3"
d{v} = 0
each s{v} {{
    compare ((element == "1") or (element == "2") or (element == "x")) {{
        d{v} += 1
    }}
    compare (element != "b") {{
        d{v} = (d{v} + 0.5)
    }}
}}
$print$(d{v})
""",
    # calls with arguments
    """add{v} = {{
    end ((arg0 + arg1) * 2)
}}
sum{v} = 0
j{v} = 0
until (j{v} < {n}) {{
    sum{v} = (sum{v} + $add{v}$(j{v} 1))
    j{v} += 1
}}
$print$(sum{v})
twice{v} = {{
    arg0 = (arg0 * 2)
    end arg0
}}
x{v} = 5
$print$($twice{v}$(x{v}))
$print$(x{v})
""",
    """f{v} = {{
    compare (arg0 < 2) {{
        end arg0
    }}
    end ($f{v}$((arg0 - 1)) + $f{v}$((arg0 - 2)))
}}
$print$($f{v}$({n}))
g{v} = {{
    end (a + b)
}}
g{v} = $setargmap$(g{v} ("a" "b"))
$print$($g{v}$(2 3))
y{v} = 7
h{v} = {{
    end (y{v} + arg0)
}}
$print$($h{v}$(1)$L(y{v}))
""",
    # methods
    """class Counter{v} {{
    count = 0
    step = 2
    bump = {{
        (self count) = ((self -> "count") + (self -> "step"))
        end (self -> "count")
    }}
    add = {{
        (self count) += arg0
    }}
}}
c{v} = $Counter{v}
r{v} = 0
m{v} = 0
until (m{v} < {n}) {{
    r{v} = $(c{v} -> "bump")
    $(c{v} -> "add")$(m{v})
    m{v} += 1
}}
$print$(r{v})
$print$((c{v} -> "count"))
d{v} = $Counter{v}
$print$((d{v} -> "count"))
$print$((c{v} == d{v}))
""",
    # string building
    """t{v} = ""
q{v} = 0
until (q{v} < {n}) {{
    t{v} = ((t{v} + $str$(q{v})) + ",")
    q{v} += 1
}}
t{v} = (t{v} + ("-" * 3))
$print$(t{v})
$print$($size$(t{v}))
u{v} = ""
each t{v} {{
    compare (element != ",") {{
        u{v} = (element + u{v})
    }}
}}
$print$(u{v})
""",
    # exec and eval inside loops
    """e{v} = 0
p{v} = 0
until (p{v} < {n}) {{
    exec ("e{v} = (e{v} + " + $str$(p{v}) + ")")
    e{v} = (e{v} + $eval$("(p{v} * 2)"))
    exec "made{v} = 1"
    p{v} += 1
}}
$print$(e{v})
list names{v}
add names{v} "p{v}"
add names{v} "e{v}"
each names{v} {{
    $print$($eval$(element))
}}
""",
    # a method reading self after its own name was rebound (from a function
    # body, which reads its caller's names in place, and from the top)
    """class Sv{v} {{
    v = {n}
    m = {{
        mm{v} = 0
        $print$((self -> "v"))
    }}
}}
o{v} = $Sv{v}
mm{v} = (o{v} -> "m")
f{v} = {{ $mm{v} }}
$f{v}
mm{v} = (o{v} -> "m")
$mm{v}
""",
    # an argument that replaces the builtin being called
    """keep{v} = typeof
swap{v} = {{
    typeof = {{ end "replaced" }}
    end {n}
}}
$print$($typeof$($swap{v}))
typeof = keep{v}
keepp{v} = print
lost{v} = {{
    print = 0
    end "lost line {v}"
}}
$print$($lost{v})
print = keepp{v}
""",
    # converted Values in attributes and list elements, read with not, size
    # and eval: what a conversion leaves stays until a line sees the Value
    """class Hv{v} {{
    x = 0
}}
h{v} = $Hv{v}
list l{v}
add l{v} 1
add l{v} {n}
(h{v} x) = $str$({n})
$print$((not h{v} -> "x"))
(h{v} x) = $float$({n})
$print$((not h{v} -> "x"))
(h{v} x) = (not "abc")
$print$((not h{v} -> "x"))
(h{v} x) = $bytes$(l{v})
$print$($size$((h{v} -> "x")))
list pr{v}
add pr{v} "q"
add pr{v} $bytes$(l{v})
list ps{v}
add ps{v} pr{v}
$print$($size$($eval$("q" ps{v})))
index pr{v} 1 e{v}
$print$($size$(e{v}))
add l{v} $str$({n})
each l{v} {{
    $print$((not element))
}}
""",
    # numbers at the edges, mixed types
    """big{v} = 2147483647
big{v} = (big{v} * big{v} * 4)
$print$((big{v} * big{v}))
$print$((big{v} / 0))
$print$((7.5 / 0))
$print$((1 + 2.5))
$print$(("5" + 3))
$print$(("5" * 2))
$print$(("10" > "9"))
z{v} = 1.5
z{v} += 1
z{v} *= 2
$print$(z{v})
w{v} = "a"
w{v} += "b"
$print$(w{v})
$print$((0 : {n}))
""",
]


# Seeds written for one shortcut each, kept apart from the generated ones
# (adding a piece above would change every generated seed): name, script.
TARGETED = [
    # Function bodies of one `end` line, run without a block run, and the
    # uncopied arguments of those that only read: values, an `end` without
    # one, arguments lent by the caller's frame, a method's self, a body
    # that changes its argument, call statements, then errors inside such a
    # body (an unbound name, recursion too deep, too many arguments).
    ("lone-end-body", """f = {
    end ((arg0 * 3) + (arg1 - (arg2 / 2)))
}
g = {
    end $f$(arg0 arg1 (arg0 + 1))
}
none = {
    end
}
same = {
    end arg0
}
bump = {
    arg0 += 1
    end arg0
}
class K {
    v = 2
    m = {
        end ((self -> "v") * arg0)
    }
}
c = $K
x = 4
list l
add l 1
t = 0
i = 0
until (i < 5) {
    t += $f$(x i (x + i))
    t += $g$(i 2)
    t += $(c -> "m")$(i)
    t += $none
    y = $same$(x)
    y += 1
    m = $same$(l)
    add m i
    $same$(x)
    $bump$(x)
    $print$(($str$(t) + " " + $str$(y) + " " + $str$($size$(m))))
    i += 1
}
$print$(($str$(t) + " " + $str$(x) + " " + $str$($size$(l))))
$print$(($same$("abc") + $str$($same$(2.5)) + $str$($bump$(x)) + $str$(x)))
fib = {
    compare (arg0 < 2) {
        end arg0
    }
    end ($fib$((arg0 - 1)) + $fib$((arg0 - 2)))
}
pick = {
    compare (arg0 > 1) {
        x = (arg0 * 2)
        arg0 = 7
        end (x + arg0)
    }

    compare 0 {
        end 9
    }
}
$print$(($str$($fib$(12)) + " " + $str$($pick$(3)) + " " + $str$($pick$(1)) + " " + $str$(x)))
bad = {
    compare (arg0 > 0) {
        end 1
    }
    end (arg0 + nothing)
}
$print$($bad$(1))
$print$($bad$(0))
"""),
    # The same calls while a record waits for a trim: a call's run starts
    # from what its caller's line looked at.
    ("call-after-caller-look", """class K {
    x = 0
}
o = $K
(o x) = $bytes$((0 : 4))
list l
add l $bytes$((0 : 3))
fib = {
    compare (arg0 < 2) {
        end arg0
    }
    end ($fib$((arg0 - 1)) + $fib$((arg0 - 2)))
}
peek = {
    compare (arg0 > 0) {
        end ($peek$((arg0 - 1)) + $size$(l) + $size$((o -> "x")))
    }
    end $size$(l)
}
mark = {
    compare 1 {
        (arg0 x) = $bytes$((0 : 2))
    }
    end $size$((arg0 -> "x"))
}
$print$($fib$(10))
$print$(($peek$(3) + $size$(l)))
$print$(($mark$(o) + $size$((o -> "x")) + $fib$(5)))
"""),
    ("lone-end-body-deep", """deep = {
    end $deep$((arg0 + 1))
}
$print$($deep$(0))
"""),
    ("lone-end-body-arguments", """same = {
    end a
}
names = (0 : 0)
add names "a"
named = $setargmap$(same names)
$print$($named$(1) $named$(2))
$print$($named$(1 2))
"""),
    # A text appended in place: the target shared with a list element, a
    # caller's variable and an argument; appended to itself; operands that
    # are no text.
    ("append-in-place", """list l
add l "a"
index l 0 s
s = (s + "b")
s += s
$print$(l)
f = {
    arg0 = (arg0 + "!")
    s = (s + arg0)
}
$f$(s)
$print$(s)
t = ""
i = 0
until (i < 6) {
    t = (t + $str$(i))
    compare (i == 3) {
        t = (t + t)
        t += ","
    }
    i += 1
}
$print$(t)
u = ""
each t {
    element = (element + element)
    u = (u + element)
}
$print$(u)
n = "5"
n = (n + 1)
$print$(n)
n = "2"
n += 0.5
$print$(n)
class P {
    m = {
        end 1
    }
}
p = $P
m = $str$((p -> "m"))
m = (m + "x")
$print$(m)
"""),
    # The names an until pass rebinds (PassNames): names made before the
    # loop rebound with index, where, list, class and as each's element,
    # read later in the pass, by calls, exec, eval and _getvars, and by
    # compare, each and until blocks nested in it (they see the loop scope);
    # a name the loop makes and rebinds; the loop scope gaining names; the
    # values after the loop.
    ("pass-names", """list xs
add xs 5
add xs 7
add xs 9
v = 1
p = 0
e = 0
element = 0
f = {
    end (v * 10)
}
i = 0
until (i < 3) {
    $print$(v)
    index xs i v
    where xs 7 p
    list e
    add e i
    $print$((v + p + $size$(e)))
    q = $f$(1)$L(v)
    $print$(($f + q))
    compare 1 {
        $print$(v)
        index xs 0 v
        $print$(v)
    }
    each xs {
        $print$((element + v))
        where xs element element
    }
    $print$(element)
    j = 0
    until (j < 2) {
        $print$(v)
        index xs j v
        $print$(v)
        j += 1
    }
    exec "index xs 2 v"
    $print$(($eval$("v") + v))
    exec ("made" + $str$(i) + " = i")
    g = $_getvars
    index g 0 names
    where names "v" k
    index g 1 values
    index values k w
    $print$(w)
    compare (i > 0) {
        $print$(mine)
    }
    where xs 9 mine
    index xs 0 mine
    class p {
        x = 3
    }
    $print$((p -> "x"))
    list size
    $print$($typeof$(size))
    i += 1
}
$print$(v)
$print$(p)
$print$(e)
$print$(element)
$print$($typeof$(size))
g = {
    until 1 {
        index xs 1 v
        end v
    }
}
$print$($g)
$print$(v)
"""),
    # index read in place: positions that are literals, names bound to
    # whole numbers, and the cases left to the general path (a float, a
    # text, a text source, the target the list's own name).
    ("index-in-place", """list xs
add xs "a"
add xs "b"
add xs "c"
z = 1
index xs z r
$print$(r)
index xs 2 r
$print$(r)
z = 1.5
index xs z r
$print$(r)
z = "0"
index xs z r
$print$(r)
s = "xyz"
index s 1 r
$print$(r)
i = 0
k = 0
w = ""
until (k < 3) {
    index xs k r
    w = (w + r)
    index xs k i
    i = "q"
    k += 1
}
$print$(i)
$print$(w)
$print$(xs)
index xs 0 xs
$print$(xs)
"""),
    # each over a text: one record per character, or the last pass's made
    # the next character when nothing else holds it. Bodies that keep,
    # change, rebind and hand on `element`, and nested loops.
    ("each-character", """list kept
each "hello" {
    add kept element
    element = (element + "!")
    $print$(element)
}
$print$(kept)
list l
add l "q"
each "abc" {
    index l 0 element
    element = (element + "x")
}
$print$(l)
r = ""
each "ab" {
    each "cd" {
        r = (r + element)
    }
    list element
    r = (r + $str$($size$(element)))
}
$print$(r)
n = 0
each "12x" {
    compare (element != "x") {
        element = $int$(element)
        n += element
    }
}
$print$(n)
f = {
    each arg0 {
        compare (element == "l") {
            end element
        }
    }
}
$print$($f$("hello"))
g = {
    arg0 = (arg0 + arg0)
    end arg0
}
w = ""
each "xyz" {
    w = (w + $g$(element) + element)
}
$print$(w)
"""),
    # The light nested runs: until passes, each passes and compare blocks
    # that read in place, ending with values bound to their own locals or
    # outside, making and rebinding names, and failing.
    ("nested-runs", """f = {
    i = 0
    until (i < 5) {
        k = (i * 3)
        compare (i == 3) {
            end k
        }
        i += 1
    }
    end 99
}
$print$($f)
g = {
    each "abc" {
        y = (element + "!")
        compare (element == "b") {
            end y
        }
    }
}
$print$($g)
h = {
    compare 1 {
        z = 5
        end z
    }
}
$print$(($h + $h))
g2 = {
    x = 5
    compare (arg0 > 1) {
        y = (x + arg0)
        end y
    }
    compare 1 {
        end x
    }
}
$print$(($g2$(3) * 100 + $g2$(1)))
a = 1
i = 0
r = 0
until (i < 3) {
    compare (i > 0) {
        r += m
        q = 4
    }
    m = (i + 10)
    a = 5
    i += 1
}
$print$(r)
$print$(a)
each "ab" {
    print = 5
}
$print$("still")
s = "a"
i = 0
until (i < 4) {
    compare (i > 0) {
        s = (s + "b")
    }
    compare (i > 1) {
        r += i
    }
    compare (i == 2) {
        t = 5
    }
    i += 1
}
$print$(s)
$print$(r)
class P {
    x = 1
}
p = $P
each "ab" {
    compare 1 {
        (p x) += 5
    }
}
$print$((p -> "x"))
each "xy" {
    compare (element == "y") {
        r = nosuch
    }
}
"""),
    # Assignments to a name found in place: number literals, `op=` with a
    # literal, and targets and values the general way takes.
    ("assign-found", """r = 1
i = 0
until (i < 3) {
    r = 7
    r += 2
    r *= 3
    r -= 0.5
    i += 1
}
$print$(r)
s = "ab"
s = 7
s += 1
$print$(s)
t = "5"
t += 1
$print$(t)
u = 1.5
u = 7
u /= 2
$print$(u)
w = 1
w = "abc"
w = 2.5
$print$(w)
list l
l = 3
$print$(l)
x = 2
x = (x * x)
x += x
$print$(x)
a = 5
b = 2
c = 2.5
d = "3"
k = 0
until (k < 3) {
    a += (a * 3)
    a -= b
    a += k
    k += 1
}
$print$(a)
a += c
$print$(a)
b += d
$print$(b)
b = c
$print$(b)
b = d
$print$(b)
e = $str$(5)
e = $int$(e)
b = e
$print$((b + $str$(b)))
y = 5
y ?= 1
$print$(y)
y = (y / 0)
$print$(y)
x = ()
$print$(x)
"""),
    # A choice of texts, "(n == \"a\") or (n == \"b\")": names bound to
    # texts, to numbers and to a number's text, other chains beside it, and
    # the error of a number met by a text.
    ("text-choice", """v = 0
each "the quick brown fox 0123" {
    compare ((element == "a") or (element == "e") or (element == "i") or (element == "o") or (element == "u")) {
        v += 1
    }
    compare ((element == "") or (element == "qu") or (element == "3")) {
        v += 100
    }
    compare ((element == "x") and (element == "o")) {
        v += 1000
    }
}
$print$(v)
list l
add l "5"
add l $str$(5)
add l "a"
n = 0
each l {
    compare ((element == "a") or (element == "5")) {
        n += 1
    }
}
$print$(n)
add l 5.0
each l {
    compare ((element == "a") or (element == "5")) {
        n += 1
    }
}
$print$(n)
"""),
    # An instance and its methods freed as soon as only they hold each
    # other: instances dropped with methods called, taken out, copied,
    # handed on in a list, given other values, and self kept past them.
    ("instance-freeing", """class P {
    x = 0
    get = {
        end (self -> "x")
    }
    bump = {
        (self x) += arg0
        end self
    }
}
r = 0
list kept
i = 0
c = 0
until (i < 40) {
    p = $P
    $(p -> "bump")$(i)
    m = (p -> "get")
    q = $(p -> "bump")$(1)
    c += 1
    compare (c == 3) {
        add kept (p -> "get")
        p = 0
        c = 0
    }
    compare (c == 2) {
        (q get) = 7
    }
    r += ($m + (q -> "x"))
    p = $q
    r += $(p -> "get")
    i += 1
}
each kept {
    r += $element
}
$print$(r)
$print$($size$(kept))
"""),
    # `n op= $int$(x)` on a whole number: the number of the conversion read
    # without a record (callToWholeNumber). Texts, floats and numbers, an
    # alias of the builtin, a text waiting for a trim, a step that is no
    # whole number's (the general path again), the cases it leaves to the
    # general path (no argument, two, code in the argument, a user function
    # of that name), and last an argument that reads as no number.
    ("int-operand", """n = 0
each "40917" {
    n += $int$(element)
}
$print$(n)
n *= $int$(" -12x")
n -= $int$(2.9)
n += $int$(-7.5)
n /= $int$(3)
$print$(n)
conv = int
t = $str$(41)
n += $conv$(t)
$print$(n)
m = 2147483647
m += $int$("1")
$print$(m)
arg0 = "6"
n += $int
n += $int$("2" "5")
n += $int$($str$(3))
$print$(n)
q = 7
q %= $int$("0")
$print$(q)
int = {
    end 100
}
n += $int$("1")
$print$(n)
"""),
    # `s = (s + $str$(x))` on a text: the text of the conversion appended
    # without a record (callToText), and the cases it leaves to the general
    # path; last an argument that is not bound.
    ("str-append", """s = ""
j = 0
until (j < 25) {
    s = (s + $str$(j))
    j += 1
}
$print$(s)
list l
add l 1
add l "x"
f = {
    end 2
}
s = (s + $str$(l))
s = (s + $str$(2.25))
s = (s + $str$(f))
s = (s + $str$(s))
t = $str$(99)
s = (s + $str$(t))
cv = str
s = (s + $cv$(-4))
$print$(s)
n = $str$(5)
n = (n + $str$(6))
$print$((not n))
arg0 = 8
s = (s + $str)
s = (s + $str$(1 2))
s = (s + $str$(4)$L(s))
s = (s + $str$($int$("3")))
str = {
    end "!"
}
s = (s + $str$(1))
$print$(s)
s = (s + $cv$(nosuch))
$print$(s)
"""),
    ("int-operand-error", """n = 1
n += $int$("12")
$print$(n)
n += $int$("seven")
$print$(n)
"""),
]


def generated(count):
    rng = random.Random(31)
    for i in range(count):
        pieces = rng.sample(PIECES, rng.randint(2, 4))
        text = ""
        for j, piece in enumerate(pieces):
            text += piece.format(v=f"{i}x{j}", n=rng.randint(3, 9))
        yield f"gen-{i:03d}", text


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("*.VORK"):
        if old.name.startswith(("e2e-", "gen-", "shortcut-")):
            old.unlink()
    n = 0
    for name, text in e2e_mains():
        (OUT / f"e2e-{name}.VORK").write_text(text, encoding="utf-8")
        n += 1
    for name, text in TARGETED:
        (OUT / f"shortcut-{name}.VORK").write_text(text, encoding="utf-8")
        n += 1
    for name, text in generated(60):
        (OUT / f"{name}.VORK").write_text(text, encoding="utf-8")
        n += 1
    print(f"{n} seeds in {OUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
