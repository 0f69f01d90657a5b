#!/usr/bin/env python3
"""Decodes a table of non-ASCII headers (encoded words split with padding,
characters split across words, Q encoding, mixed charsets, malformed words)
with Python's email package and prints each case as a C++ table row
{kind, raw value, decoded text} for tests/mime/encoded_words_test.cpp.

Subjects are read with email.policy.default. File names come from
Message.get_filename() under the same policy. Display names are split off by
email.utils.getaddresses and then decoded by the policy's unstructured-text
decoder, because its structured address parser keeps the white space between
two adjacent encoded words of a display name, which RFC 2047 (section 6.2)
says to drop; a name where the two differ is marked in a comment.

Run it once by hand and paste its output into the test; the test does not run
it.
"""
import base64
import email
import email.utils
from email import policy


def b_words(text, sizes, charset="utf-8"):
    """Encodes text as base64 encoded words holding `sizes` bytes each (the
    last takes the rest), one per folded line."""
    data = text.encode(charset)
    words, pos = [], 0
    for size in sizes + [len(data)]:
        if pos >= len(data):
            break
        chunk = data[pos:pos + size]
        pos += len(chunk)
        words.append("=?%s?b?%s?=" % (charset, base64.b64encode(chunk).decode()))
    return "\r\n ".join(words)


SUBJECT = "Годишна среща на екипа по поддръжка в София през октомври"

CASES = [
    # A long Cyrillic subject in padded words, each ending on a character.
    ("Subject", b_words(SUBJECT, [14, 20, 22, 16, 28])),
    # The same subject with every other word splitting a character in two.
    ("Subject", b_words(SUBJECT, [13, 21, 23, 15, 29])),
    ("Subject", "=?UTF-8?Q?=D0=9D=D0=BE=D0=B2=D0=B8=D0=BD=D0=B8_?= =?UTF-8?Q?=D0=B7=D0=B0_"
                "=d0=b4=d0=b5=d0=bd=d1=8f?="),
    ("Subject", "=?utf-8?q?100=25_=3D_=5Fdone=3F?="),
    # Different charsets side by side, and one charset split across two words.
    ("Subject", "=?koi8-r?b?8NLJ18XU?= =?windows-1251?q?=EC=E8=F0?= =?iso-8859-1?q?caf=E9?="),
    ("Subject", b_words("Поръчка", [4], "windows-1251").replace("\r\n ", "\r\n\t") + " =?windows-1251?q?_=B9_7?="),
    # Plain text between encoded words keeps its white space.
    ("Subject", "Re: =?utf-8?b?0J/RgNC40LLQtdGC?= and  =?utf-8?q?=D0=BC=D0=B8=D1=80?= today"),
    ("Subject", "[list] =?utf-8?b?0J/RgA==?==?utf-8?b?0LjQstC10YI=?=, again"),
    # Malformed words keep their raw text; a valid neighbour is still decoded.
    ("Subject", "=?utf-8?q?ok?= =?utf-8?x?bad?= =?utf-8?q?unterminated end"),
    ("Subject", "=?x-unknown?q?caf=C3=A9?= =?utf-8?q?caf=E9?= 50=?"),
    # Display names.
    ("To", "=?utf-8?b?0JjQstCw0L0g0J8=?=\r\n =?utf-8?b?0LXRgtGA0L7Qsg==?= <ivan@example.org>"),
    ("To", b_words("Петър", [5]) + " <petar@example.org>, "
           "=?utf-8?q?Doe=2C_John?= <john@example.org>, plain@example.org"),
    ("To", "\"=?utf-8?b?0JzQsNGA0LjRjw==?= =?utf-8?b?INCY0LLQsNC90L7QstCw?=\" <maria@example.org>, "
           "=?utf-8?q?Ann?= Lee <ann@example.org>"),
    # Attachment names, from Content-Disposition and from Content-Type.
    ("filename", "\"=?utf-8?b?0J/RgA==?=\r\n =?utf-8?b?0LjQstC10YI=?=\""),
    ("filename", "\"" + b_words("отчет за 2025.pdf", [7]) + "\""),
    ("name", "\"=?utf-8?b?0J/RgA==?= =?utf-8?b?0LjQstC10YI=?=.txt\""),
    ("filename*", "utf-8''%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82.txt"),
]


def message(kind, value):
    if kind == "Subject":
        head = "Subject: %s\r\n" % value
    elif kind == "To":
        head = "To: %s\r\n" % value
    elif kind == "name":
        head = "Content-Type: application/octet-stream; name=%s\r\n" % value
    else:
        head = ("Content-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; %s=%s\r\n" % (kind, value))
    return email.message_from_bytes((head + "\r\ndata\r\n").encode("ascii"), policy=policy.default)


def decoded(kind, value):
    m = message(kind, value)
    if kind == "Subject":
        return str(m["Subject"]), None
    if kind == "To":
        texts, structured = [], []
        for name, addr in email.utils.getaddresses([value.replace("\r\n", "")]):
            name = str(policy.default.header_factory("X-Name", name)) if name else ""
            texts.append("%s <%s>" % (name, addr) if name else addr)
        for a in m["To"].addresses:
            structured.append("%s <%s>" % (a.display_name, a.addr_spec) if a.display_name else a.addr_spec)
        texts, structured = ", ".join(texts), ", ".join(structured)
        return texts, (structured if structured != texts else None)
    return m.get_filename(), None


def cpp(text):
    out = []
    for ch in text:
        if ch == "\\" or ch == '"':
            out.append("\\" + ch)
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


KIND = {"Subject": "Subject", "To": "To", "filename": "Filename", "filename*": "FilenameStar",
        "name": "TypeName"}

for kind, value in CASES:
    text, structured = decoded(kind, value)
    if structured is not None:
        print("    // the structured parser gives %s" % cpp(structured))
    print("    {Kind::%s, %s,\n     %s}," % (KIND[kind], cpp(value), cpp(text)))
