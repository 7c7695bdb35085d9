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
