#!/usr/bin/env python3
# assemble_page.py -- the page player as one file: player.html with the machine's code (base64) and its glue script
#
# usage: assemble_page.py SHELL GLUE_JS CODE_WASM OUT   (the web build runs it)
# The code goes into the element that player.html compiles as soon as it is
# read, ahead of the rest of the page; the glue script where {{{ SCRIPT }}} is.
import base64
import sys


def main():
    shell_path, glue_path, code_path, out_path = sys.argv[1:5]
    with open(shell_path, encoding="utf-8") as f:
        shell = f.read()
    with open(glue_path, encoding="utf-8") as f:
        glue = f.read()
    with open(code_path, "rb") as f:
        code = base64.b64encode(f.read()).decode("ascii")
    for mark in ("{{{ CODE }}}", "{{{ SCRIPT }}}"):
        if shell.count(mark) != 1:
            sys.exit("assemble_page.py: %s must hold %s exactly once" % (shell_path, mark))
    if "</script" in glue.lower():
        sys.exit("assemble_page.py: %s holds </script, which would end its element early" % glue_path)
    page = shell.replace("{{{ CODE }}}", code).replace("{{{ SCRIPT }}}", "<script>\n" + glue + "</script>")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
