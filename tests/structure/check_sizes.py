#!/usr/bin/python3
"""Lists the functions of src/ longer than 80 lines and the files longer than
600 lines, so that a reader can hold each one.

A function counts from the first line of its signature to its closing brace.
Each one that stays longer carries a one-line reason in the allow-list
(tests/structure/size_allowlist.txt, lines "path:function  reason" or
"path  reason"); the check fails on any other and names it. Entries that no
longer match anything are reported, so the list shrinks with the code.

Usage: check_sizes.py [SRC_DIR] [ALLOW_LIST]
"""
import os
import re
import sys

MAX_FUNCTION = 80
MAX_FILE = 600

KEYWORDS_NOT_FUNCTIONS = re.compile(
    r'^\s*(namespace\b|class\b|struct\b|union\b|enum\b|extern\s+"C"|template\s*<[^>]*>\s*(class|struct)\b)')
CONTROL = re.compile(r'^(if|for|while|switch|catch|return|else|do|sizeof|alignof|decltype)$')


def strip_code(text):
    """The text with comments, string and character literals blanked out
    (newlines kept, so that line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ')' + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j]))
            i = j
        elif c in '"\'':
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(' ')
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * max(0, min(j, n) - i - 1) + (c if j < n else ''))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def function_name(head):
    """The name of the function whose signature is `head` (the code between
    the previous statement and the opening brace), or None when the brace
    opens something else."""
    head = re.sub(r'\s+', ' ', head).strip()
    if not head or '(' not in head:
        return None
    if KEYWORDS_NOT_FUNCTIONS.match(head) or head.startswith('#'):
        return None
    # A constructor's initializer list: the name comes before its ':'.
    depth = 0
    cut = len(head)
    for k, ch in enumerate(head):
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
            if depth == 0:
                cut = k + 1
                break
    before = head[:head.index('(')].strip()
    if before.endswith('=') or before.endswith('return') or before == '' or before.endswith(','):
        return None
    m = re.search(r'(operator\s*\S+|~?[A-Za-z_][\w:~<>]*)$', before)
    if not m:
        return None
    name = m.group(1)
    if CONTROL.match(name.split('::')[-1]) or '=' in head[:head.index('(')]:
        return None
    rest = head[cut:]
    if re.search(r'=\s*$', rest):  # a variable's brace initializer
        return None
    return name


def functions(text):
    """(name, first line, last line) of every function defined at namespace or
    class level in `text`."""
    code = strip_code(text)
    found = []
    stack = []  # one entry per open brace: True if it is a function body
    head_start = 0
    in_function = 0
    line_of = [0] * (len(code) + 1)
    line = 1
    for k, ch in enumerate(code):
        line_of[k] = line
        if ch == '\n':
            line += 1
    for k, ch in enumerate(code):
        if ch == '{':
            is_function = False
            if not in_function:
                head = code[head_start:k]
                # Preprocessor lines are not part of a signature.
                head = '\n'.join(l for l in head.split('\n') if not l.strip().startswith('#'))
                name = function_name(head)
                if name:
                    first = head_start + len(code[head_start:k]) - len(code[head_start:k].lstrip())
                    is_function = True
                    stack.append((True, name, line_of[first]))
                    in_function += 1
            if not is_function:
                stack.append((False, None, 0))
            head_start = k + 1
        elif ch == '}':
            if stack:
                is_function, name, first = stack.pop()
                if is_function:
                    in_function -= 1
                    found.append((name, first, line_of[k]))
            head_start = k + 1
        elif ch == ';' and not in_function:
            head_start = k + 1
        elif ch == ':' and not in_function and re.search(r'\b(public|private|protected|signals|slots)\s*$',
                                                          code[head_start:k]):
            head_start = k + 1
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'src')
    allow_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, 'size_allowlist.txt')
    allowed = {}
    if os.path.exists(allow_path):
        with open(allow_path, encoding='utf-8') as f:
            for raw in f:
                entry = raw.strip()
                if not entry or entry.startswith('#'):
                    continue
                key, _, reason = entry.partition(' ')
                if not reason.strip():
                    print(f'{allow_path}: "{key}" has no reason')
                    return 1
                allowed[key] = reason.strip()

    over = []
    for root, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, os.path.join(src, '..'))
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            lines = text.count('\n')
            if lines > MAX_FILE:
                over.append((rel, f'{rel}', f'file of {lines} lines'))
            for fn, first, last in functions(text):
                length = last - first + 1
                if length > MAX_FUNCTION:
                    over.append((f'{rel}:{fn}', f'{rel}:{first}', f'{fn}: {length} lines'))

    status = 0
    used = set()
    for key, where, what in sorted(over):
        if key in allowed:
            used.add(key)
            print(f'kept    {where}  {what}  ({allowed[key]})')
        else:
            print(f'TOO LONG {where}  {what}')
            status = 1
    for key in sorted(set(allowed) - used):
        print(f'stale   {key}: within the limits now; remove it from the allow-list')
    if status:
        print(f'Split each TOO LONG one (functions at most {MAX_FUNCTION} lines, files at most {MAX_FILE}), '
              f'or give it a line with its reason in {allow_path}.')
    return status


if __name__ == '__main__':
    sys.exit(main())
