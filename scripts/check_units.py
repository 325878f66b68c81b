#!/usr/bin/env python3
"""Checks that the units of every engine area include one another without a
circle, and can print each area's units floor by floor.

A unit is a header and the sources that implement it: foundation/cvlstream.h
with cvlstream.cpp, cvlstreamblocks.cpp and cvlstreamtyped.cpp (a source
belongs to the longest header name in its folder that begins its own name). A
source whose name begins with no header's name belongs to the included header
of its area that declares the classes it defines most often ("TName::").
Circles count between units: a.h or a.cpp including b.h while b.h or b.cpp
includes a.h is a circle. The areas are the folders of scripts/layers.txt.

  python3 scripts/check_units.py [--order] [ROOT]   (default: the repository)

Prints each circle with the includes that close it and exits 1; exits 0 when
there is none. With --order, prints each area's units from the ground up, one
floor a line: a unit stands one floor above the highest unit it includes.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
CLASS = re.compile(r'\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?[:{]')


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def areas_of(root):
    names = []
    with open(os.path.join(root, 'scripts', 'layers.txt')) as table:
        for line in table:
            words = line.split()
            if words and not words[0].startswith('#'):
                names.append(words[0])
    return [a for a in names if os.path.isdir(os.path.join(root, a))]


def unit_graph(root, area):
    """Maps each unit (a header's path without '.h') to the units it includes."""
    files = []
    for folder, _, names in os.walk(os.path.join(root, area)):
        files += [os.path.relpath(os.path.join(folder, n), root) for n in names if n.endswith(('.h', '.cpp'))]
    units = {f[:-2] for f in files if f.endswith('.h')}
    includes = {f: [i for i in INCLUDE.findall(read(os.path.join(root, f))) if i[:-2] in units] for f in files}

    def unit_of(path):
        stem = os.path.splitext(path)[0]
        if stem in units:
            return stem
        same_folder = [u for u in units if os.path.dirname(u) == os.path.dirname(stem)]
        prefixes = [u for u in same_folder if os.path.basename(stem).startswith(os.path.basename(u))]
        if prefixes:
            return max(prefixes, key=len)
        text = read(os.path.join(root, path))
        best, best_count = stem, 0
        for header in includes[path]:
            classes = set(CLASS.findall(read(os.path.join(root, header))))
            count = sum(len(re.findall(r'\b' + c + r'::', text)) for c in classes)
            if count > best_count:
                best, best_count = header[:-2], count
        return best

    graph = {}
    for f in files:
        source = unit_of(f)
        graph.setdefault(source, {})
        for header in includes[f]:
            target = header[:-2]
            graph.setdefault(target, {})
            if target != source:
                graph[source].setdefault(target, f)  # the first file that makes the edge
    return graph


def circles(graph):
    """The strongly connected groups of more than one unit (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def floors(graph):
    floor = {}

    def height(v):
        if v not in floor:
            floor[v] = 0  # guards against a circle; only called on a graph without one
            floor[v] = 1 + max((height(w) for w in graph[v]), default=0)
        return floor[v]

    for v in graph:
        height(v)
    return floor


def main(argv):
    parser = argparse.ArgumentParser(
        prog='python3 scripts/check_units.py',
        description='Checks that the units of every engine area include one another without a circle.')
    parser.add_argument('--order', action='store_true', help="print each area's units floor by floor")
    parser.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'),
                        help='the repository to check (default: this one)')
    args = parser.parse_args(argv)
    order = args.order
    root = args.root
    status = 0
    for area in areas_of(root):
        graph = unit_graph(root, area)
        found = circles(graph)
        for group in found:
            status = 1
            print(f'circle of units in {area}: ' + ' '.join(group))
            for a in group:
                for b, via in sorted(graph[a].items()):
                    if b in group:
                        print(f'  {via} includes "{b}.h"')
        if order and not found:
            floor = floors(graph)
            for level in range(1, max(floor.values(), default=0) + 1):
                names = sorted(os.path.basename(u) for u in graph if floor[u] == level)
                print(f'{area} floor {level}: ' + ' '.join(names))
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
