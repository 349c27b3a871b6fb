"""Renders a man page as plain text with Windows line ends, for the release
zip: in ASCII, or in UTF-8 with a byte-order mark, by which Notepad knows
UTF-8 in any system language.

    man_to_text.py MANDOC ascii|utf-8 PAGE OUTPUT
"""

import re
import subprocess
import sys

BYTE_ORDER_MARK = "\ufeff"


def main():
    mandoc, encoding, page, output = sys.argv[1:]
    terminal = {"ascii": ["-T", "ascii"], "utf-8": ["-K", "utf-8", "-T", "utf8"]}[encoding]
    text = subprocess.run([mandoc, *terminal, page], stdout=subprocess.PIPE,
                          check=True).stdout.decode(encoding)
    # mandoc marks bold and underlined letters by overstriking them with a
    # backspace, which Notepad would show; a letter is one character here,
    # however many bytes it takes.
    text = re.sub("[^\n]\b", "", text)
    if encoding == "utf-8":
        text = BYTE_ORDER_MARK + text
    with open(output, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode(encoding))


if __name__ == "__main__":
    main()
