#!/usr/bin/env python3
"""Turns a manual page written in the project's Markdown into a man(7) page.

Usage: markdown-to-man.py PAGE.md OUT.1 PROGRAM VERSION

The page's shape: a first line "# program(1)", then "## SECTION" headings (NAME first, whose text
is "`program` — summary"), "### subsection" headings, paragraphs, "- " lists, fenced code blocks
(printed line for line: a synopsis keeps one usage per line) and tables of two columns (an option
or status, then its meaning). Inline `code` and **bold** are set bold, [text](link) as its text.
The date is SOURCE_DATE_EPOCH's, or today's, as year-month-day in UTC.
"""

import datetime
import os
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e")
    # Hyphens in options and names are real minus signs, so that they can be searched and copied.
    text = text.replace("-", "\\-")
    return text


def inline(text):
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    parts = re.split(r"(`[^`]*`|\*\*[^*]+\*\*)", text)
    shown = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            shown.append("\\fB" + escape(part[1:-1]) + "\\fR")
        elif part.startswith("**") and part.endswith("**") and len(part) >= 4:
            shown.append("\\fB" + escape(part[2:-2]) + "\\fR")
        else:
            shown.append(escape(part).replace("\u2014", "\\(em"))
    return "".join(shown)


def line_safe(text):
    # A line that starts with a dot or an apostrophe would be read as a request.
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(lines, program, version):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    moment = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch else \
        datetime.datetime.now(datetime.timezone.utc)
    out = ['.TH "%s" "1" "%s" "%s %s" "User Commands"' % (program, moment.strftime("%Y-%m-%d"), program, version)]
    # No word is broken at a line's end: names such as MiSTer and paths stay whole.
    out.append(".nh")
    paragraph = []
    section = None

    def flush():
        if paragraph and section == "NAME":
            # "`program` — summary" as "program \\- summary", which lexgrog and whatis read.
            name, _, summary = " ".join(paragraph).partition("\u2014")
            out.append("%s \\- %s" % (escape(name.strip().strip("`")), inline(summary.strip())))
            paragraph.clear()
        elif paragraph:
            out.append(".PP")
            out.append(line_safe(inline(" ".join(paragraph))))
            paragraph.clear()

    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\n")
        i += 1
        if line.startswith("# "):
            continue
        if line.startswith("## "):
            flush()
            section = line[3:].strip()
            out.append('.SH "%s"' % escape(section))
            continue
        if line.startswith("### "):
            flush()
            out.append('.SS "%s"' % inline(line[4:].strip()))
            continue
        if line.startswith("```"):
            flush()
            block = []
            while i < len(lines) and not lines[i].startswith("```"):
                block.append(lines[i].rstrip("\n"))
                i += 1
            i += 1
            if section == "SYNOPSIS":
                # One usage a line, the program's name bold, as man pages set a synopsis; a long
                # one is broken between words, not filled.
                out.append(".ad l")
                for usage in block:
                    name, _, rest = usage.partition(" ")
                    out.append(".br")
                    out.append("\\fB%s\\fR %s" % (escape(name), escape(rest)) if rest else
                               "\\fB%s\\fR" % escape(name))
                out.append(".ad")
            else:
                out.append(".PP")
                out.append(".RS 4")
                out.append(".nf")
                out.extend(line_safe(escape(code)) for code in block)
                out.append(".fi")
                out.append(".RE")
            continue
        if line.startswith("|"):
            flush()
            rows = [line]
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i].rstrip("\n"))
                i += 1
            for row in rows[2:]:
                cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
                out.append(".TP")
                out.append(line_safe(inline(cells[0])))
                out.append(line_safe(inline(" | ".join(cells[1:]))))
            continue
        if line.startswith("- "):
            flush()
            item = [line[2:].strip()]
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.append(line_safe(inline(" ".join(item))))
            continue
        if not line.strip():
            flush()
            continue
        paragraph.append(line.strip())
    flush()
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, target, program, version = sys.argv[1:]
    with open(source, encoding="utf-8") as page:
        lines = page.readlines()
    text = convert(lines, program, version)
    with open(target, "w", encoding="utf-8") as page:
        page.write(text)


if __name__ == "__main__":
    main()
