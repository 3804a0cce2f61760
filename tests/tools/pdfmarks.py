"""Lists a PDF's bookmarks (indented by depth, with their page) and its link
annotations (page, target, rectangle in points), as the outline tests read
them. Usage: pdfmarks.py FILE.pdf

pypdf forgives damage that strict readers refuse, so the file is first
checked whole by qpdf; a damaged file prints qpdf's words and exits 1."""
import subprocess
import sys

import pypdf

check = subprocess.run(["qpdf", "--check", sys.argv[1]], capture_output=True, text=True)
if check.returncode != 0 or "WARNING" in check.stdout + check.stderr:
    print("damaged: " + check.stdout + check.stderr)
    sys.exit(1)

reader = pypdf.PdfReader(sys.argv[1])


def walk(items, depth):
    for item in items:
        if isinstance(item, list):
            walk(item, depth + 1)
        else:
            page = reader.get_destination_page_number(item) + 1
            print("%sbookmark %s | page %d" % ("  " * depth, item.title, page))


walk(reader.outline, 0)
for number, page in enumerate(reader.pages, start=1):
    for annot in page.get("/Annots") or []:
        annot = annot.get_object()
        if annot.get("/Subtype") != "/Link":
            continue
        rect = [round(float(v)) for v in annot["/Rect"]]
        print("link page %d %s [%d %d %d %d]" % (number, annot["/A"]["/URI"], *rect))
