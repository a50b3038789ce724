#!/usr/bin/python3
"""Writes examples/lesson.docx, the sample lesson (a text written for the project).

Only the standard library is used; the file is the same on every run (fixed
time stamps), so the committed sample can be checked against this script.

Usage: make_lesson.py [OUTPUT.docx]
"""
import sys
import zipfile
from xml.sax.saxutils import escape

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

TITLE = "The Little Garden"
PARAGRAPHS = [
    "Every morning, Lily walks to the little garden behind her school. She waters the flowers, "
    "counts the apples on the old tree and listens to the birds singing in the leaves.",
    ("Last spring, the students planted 12 rows of beans and 3 rows of carrots. By June, the beans "
     "had climbed higher than the fence, and the carrots were growing quickly.",
     "Carrots grow best in cool weather and loose, sandy soil."),
    "\u201cWhy do plants need sunlight?\u201d asked Tom. The teacher smiled: \u201cBecause leaves make "
    "food from light, water and air.\u201d",
    "Now it is autumn. The days are shorter, the wind is colder, and the children are picking the "
    "last tomatoes before the first frost.",
]
NOTE_CN = "注：本文为课堂朗读材料。请先听录音，再跟读，最后圈出你不认识的单词。"


def run(text, rpr=""):
    rpr = f"<w:rPr>{rpr}</w:rPr>" if rpr else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def paragraph(content, style=None):
    ppr = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
    return f"<w:p>{ppr}{content}</w:p>"


def document():
    body = [paragraph(run(TITLE), "Title")]
    for p in PARAGRAPHS:
        if isinstance(p, tuple):
            text, _ = p
            body.append(paragraph(run(text) + '<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr>'
                                  '<w:footnoteReference w:id="1"/></w:r>'))
        else:
            body.append(paragraph(run(p)))
        if p is PARAGRAPHS[2]:
            body.append(paragraph(run(NOTE_CN, '<w:rFonts w:hint="eastAsia"/><w:color w:val="595959"/>')))
    sect = ('<w:sectPr><w:footnotePr><w:numFmt w:val="decimal"/></w:footnotePr><w:pgSz w:w="11906" w:h="16838"/>'
            '<w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" '
            'w:gutter="0"/></w:sectPr>')
    return f"{DECL}<w:document {W}><w:body>{''.join(body)}{sect}</w:body></w:document>"


def footnotes():
    note = [p for p in PARAGRAPHS if isinstance(p, tuple)][0][1]
    sep = '<w:p><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:r><w:{0}/></w:r></w:p>'
    return (f'{DECL}<w:footnotes {W}>'
            f'<w:footnote w:type="separator" w:id="-1">{sep.format("separator")}</w:footnote>'
            f'<w:footnote w:type="continuationSeparator" w:id="0">{sep.format("continuationSeparator")}</w:footnote>'
            '<w:footnote w:id="1"><w:p><w:pPr><w:pStyle w:val="FootnoteText"/></w:pPr>'
            '<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r>'
            f'{run(" " + note)}</w:p></w:footnote></w:footnotes>')


STYLES = (f'{DECL}<w:styles {W}><w:docDefaults><w:rPrDefault><w:rPr>'
          '<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="宋体" w:cs="Times New Roman"/>'
          '<w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault>'
          '<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="360" w:lineRule="auto"/></w:pPr></w:pPrDefault>'
          '</w:docDefaults>'
          '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
          '<w:pPr><w:jc w:val="center"/><w:spacing w:after="320"/></w:pPr><w:rPr><w:b/><w:sz w:val="36"/></w:rPr></w:style>'
          '<w:style w:type="paragraph" w:styleId="FootnoteText"><w:name w:val="footnote text"/>'
          '<w:basedOn w:val="Normal"/><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr>'
          '<w:rPr><w:sz w:val="18"/></w:rPr></w:style>'
          '<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/>'
          '<w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style></w:styles>')

SETTINGS = (f'{DECL}<w:settings {W}><w:zoom w:percent="100"/><w:defaultTabStop w:val="420"/>'
            '<w:footnotePr><w:footnote w:id="-1"/><w:footnote w:id="0"/></w:footnotePr><w:compat/></w:settings>')

TYPES = (f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
         '<Override PartName="/word/styles.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
         '<Override PartName="/word/settings.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>'
         '<Override PartName="/word/footnotes.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>'
         '<Override PartName="/docProps/core.xml" '
         'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/></Types>')

RELS = (f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="word/document.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/'
        'core-properties" Target="docProps/core.xml"/></Relationships>')

DOC_RELS = (f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'styles" Target="styles.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'settings" Target="settings.xml"/>'
            '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'footnotes" Target="footnotes.xml"/></Relationships>')

CORE = (f'{DECL}<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>The Little Garden</dc:title>'
        '<dc:creator>Sonavel</dc:creator><dc:language>en-US</dc:language></cp:coreProperties>')


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "lesson.docx"
    parts = [("[Content_Types].xml", TYPES), ("_rels/.rels", RELS), ("docProps/core.xml", CORE),
             ("word/document.xml", document()), ("word/_rels/document.xml.rels", DOC_RELS),
             ("word/styles.xml", STYLES), ("word/settings.xml", SETTINGS), ("word/footnotes.xml", footnotes())]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))
    print(out)


if __name__ == "__main__":
    main()
