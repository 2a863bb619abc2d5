#!/usr/bin/env python3
"""Counts the include circles among the application's units.

A unit is a header with its sources (UnitFormMain.h, .cpp and the UnitFormMain*.cpp files that
include it first). A circle is a group of units that reach each other through their includes
(a strongly connected component of more than one unit). Prints each circle and the totals.
Usage: tools/include-cycles.py [app folder] [--leave-out UNIT]...
(default folder: app beside this script's folder; a unit left out breaks the circles through it,
so "--leave-out UnitFormMain" shows the circles that do not pass through the main window)
"""
import os
import re
import sys

args = sys.argv[1:]
left_out = {args[i + 1] + '.h' for i, a in enumerate(args) if a == '--leave-out' and i + 1 < len(args)}
folders = [a for i, a in enumerate(args) if a != '--leave-out' and (i == 0 or args[i - 1] != '--leave-out')]
root = folders[0] if folders else os.path.join(os.path.dirname(__file__), '..', 'app')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

headers, sources = {}, []
for folder, _, files in os.walk(root):
    for name in files:
        path = os.path.join(folder, name)
        if name.endswith('.h'):
            headers[name] = path
        elif name.endswith('.cpp'):
            sources.append(path)

def includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return [os.path.basename(i) for i in include.findall(f.read()) if os.path.basename(i) in headers]

def unit_of_source(path):
    own = os.path.basename(path)[:-4] + '.h'
    if own in headers:
        return own
    found = includes(path)        # a part of a unit includes its header first
    return found[0] if found else path

edges = {h: set() for h in headers}
for h, path in headers.items():
    edges[h].update(includes(path))
for path in sources:
    unit = unit_of_source(path)
    edges.setdefault(unit, set()).update(i for i in includes(path) if i != unit)

for unit in left_out:
    edges.pop(unit, None)
for targets in edges.values():
    targets.difference_update(left_out)

index, low, stack, on_stack, circles = {}, {}, [], set(), []
def visit(v):
    index[v] = low[v] = len(index)
    stack.append(v); on_stack.add(v)
    for w in edges.get(v, ()):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        group = []
        while True:
            w = stack.pop(); on_stack.discard(w); group.append(w)
            if w == v: break
        if len(group) > 1:
            circles.append(sorted(group))

sys.setrecursionlimit(10000)
for v in list(edges):
    if v not in index:
        visit(v)
for group in sorted(circles, key=len, reverse=True):
    print(f'{len(group)} units: ' + ' '.join(g[:-2] if g.endswith('.h') else os.path.basename(g) for g in group))
print(f'circles: {len(circles)}, units in circles: {sum(map(len, circles))}')
