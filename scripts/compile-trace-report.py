#!/usr/bin/env python3
"""Where a build's compile time goes inside the compiler, from clang's
-ftime-trace files: front end against back end, the headers that cost the
most to parse, and the template families that cost the most to instantiate
or to generate code for, summed over every unit of the build.

  cmake --preset debug -B /tmp/trace -DCMAKE_CXX_FLAGS=-ftime-trace
  CCACHE_DISABLE=1 cmake --build /tmp/trace -j4
  python3 scripts/compile-trace-report.py /tmp/trace [how many, default 20]

Times are wall time inside each compiler process, so a loaded machine
inflates them all alike; compare shares, or builds made under the same load.
Header times are inclusive of the headers they include ("incl") or not
("self"); a header's instantiations that happen while it is parsed count
towards it. An instantiation family is the name without template arguments;
"root" counts the instantiations that no other instantiation asked for
(inclusive of what they asked for), "self" the time of each alone.
"""
import collections
import json
import os
import re
import subprocess
import sys

if len(sys.argv) < 2:
    sys.exit(__doc__)
root = sys.argv[1]
top = int(sys.argv[2]) if len(sys.argv) > 2 else 20

TOTALS = ('ExecuteCompiler', 'Frontend', 'Backend', 'Source', 'PerformPendingInstantiations',
          'InstantiateFunction', 'InstantiateClass', 'ParseClass', 'CodeGen Function', 'OptFunction')
INSTANTIATE = ('InstantiateFunction', 'InstantiateClass')


def family(name):
    """The name without template arguments and parameters."""
    out = []
    depth = 0
    for c in name:
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif depth == 0:
            if c == '(':
                break
            out.append(c)
    return ''.join(out).strip()


def header(path):
    m = re.search(r'/(src|tests)/(.*)$', path)
    if m and not path.startswith('/usr/'):
        return m.group(1) + '/' + m.group(2)
    return re.sub(r'^.*/include/(c\+\+/\d+/)?', '', path)


# clang writes <object without .o>.json beside each object.
traces = [os.path.join(d, n) for d, _, names in os.walk(root) for n in names
          if n.endswith(('.cpp.json', '.cc.json')) and 'CMakeFiles' in d.split(os.sep)]
if not traces:
    sys.exit(f'compile-trace-report: no -ftime-trace files under {root}')

totals = collections.Counter()
units = []
header_incl = collections.Counter()
header_self = collections.Counter()
header_units = collections.defaultdict(set)
inst_root = collections.Counter()
inst_self = collections.Counter()
codegen = collections.Counter()
optimize = collections.Counter()  # by mangled name

for path in traces:
    try:
        events = json.load(open(path))['traceEvents']
    except (OSError, ValueError, KeyError):
        continue
    events = [e for e in events if e.get('ph') == 'X' and 'dur' in e]
    unit = {}
    for e in events:
        if e['name'].startswith('Total ') and e['name'][6:] in TOTALS:
            unit[e['name'][6:]] = e['dur'] / 1e6
    totals.update(unit)
    units.append((unit.get('ExecuteCompiler', 0), unit.get('Frontend', 0), unit.get('Backend', 0),
                  os.path.relpath(path, root)))
    body = sorted((e for e in events if not e['name'].startswith('Total ')), key=lambda e: (e['ts'], -e['dur']))
    stack = []
    for e in body:
        while stack and stack[-1]['ts'] + stack[-1]['dur'] <= e['ts']:
            stack.pop()
        name = e['name']
        detail = e.get('args', {}).get('detail', '')
        dur = e['dur'] / 1e6
        if name == 'Source':
            h = header(detail)
            header_incl[h] += dur
            header_self[h] += dur
            header_units[h].add(path)
            parent = next((s for s in reversed(stack) if s['name'] == 'Source'), None)
            if parent:
                header_self[header(parent['args']['detail'])] -= dur
        elif name in INSTANTIATE:
            f = family(detail)
            inst_self[f] += dur
            parent = next((s for s in reversed(stack) if s['name'] in INSTANTIATE), None)
            if parent:
                inst_self[family(parent['args']['detail'])] -= dur
            else:
                inst_root[f] += dur
        elif name == 'CodeGen Function':
            codegen[family(detail)] += dur
        elif name == 'OptFunction':
            optimize[detail] += dur
        stack.append(e)

# The optimiser names functions by their mangled names.
optimize_family = collections.Counter()
names = list(optimize)
try:
    demangled = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True,
                               check=True).stdout.split('\n')
except (OSError, subprocess.CalledProcessError):
    demangled = names
for mangled, plain in zip(names, demangled):
    optimize_family[family(plain)] += optimize[mangled]


def table(title, rows):
    print(f'\n{title}')
    for row in rows:
        print('  ' + row)


print(f'{len(units)} units')
for k in TOTALS:
    print(f'  {k:30s} {totals[k]:9.1f} s')
table(f'slowest {top} units (total, front end, back end, s)',
      [f'{t:7.1f} {fe:7.1f} {be:7.1f}  {p}' for t, fe, be, p in sorted(units, reverse=True)[:top]])
table(f'headers by parse time of their own (self, incl, units)',
      [f'{s:7.1f} {header_incl[h]:7.1f} {len(header_units[h]):4d}  {h}' for h, s in header_self.most_common(top)])
project = collections.Counter({h: v for h, v in header_incl.items() if h.startswith(('src/', 'tests/'))
                               and not h.endswith('.cpp')})
table(f'project headers by parse time with what they include (incl, units)',
      [f'{v:7.1f} {len(header_units[h]):4d}  {h}' for h, v in project.most_common(top)])
table('instantiation families, root (inclusive s)', [f'{v:7.1f}  {k}' for k, v in inst_root.most_common(top)])
table('instantiation families, self (s)', [f'{v:7.1f}  {k}' for k, v in inst_self.most_common(top)])
table('code generation by function family (front end, s)',
      [f'{v:7.1f}  {k}' for k, v in codegen.most_common(top)])
table('optimisation and instrumentation by function family (back end, s)',
      [f'{v:7.1f}  {k[:160]}' for k, v in optimize_family.most_common(top)])
