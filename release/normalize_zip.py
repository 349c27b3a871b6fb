"""Rewrites a zip so that its bytes depend only on the files it holds.

CPack's archiver takes the entries in the order that the filesystem lists
them, records the builder's user and group ids, directory modes from the umask
and entry times in the local time zone, and deflates with whatever zlib it was
built with. This writes the same names and data again, sorted by name, each
stored uncompressed with owner-free metadata: mode 644, or 755 for directories
and executables, and one UTC time.
"""

import argparse
import os
import time
import zipfile


def normalized(info, date_time):
    out = zipfile.ZipInfo(info.filename, date_time)
    out.create_system = 3  # Unix, so that unzip applies the modes below
    out.compress_type = zipfile.ZIP_STORED
    if info.is_dir():
        out.external_attr = (0o40755 << 16) | 0x10
    else:
        executable = (info.external_attr >> 16) & 0o111
        out.external_attr = (0o100755 if executable else 0o100644) << 16
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("zip")
    parser.add_argument("--epoch", type=int, required=True,
                        help="entry time, in seconds since 1970 (UTC)")
    args = parser.parse_args()

    # Zip times start in 1980 and count in steps of two seconds.
    date_time = time.gmtime(max(args.epoch, 315532800))[:6]
    temporary = args.zip + ".tmp"
    with zipfile.ZipFile(args.zip) as source, \
            zipfile.ZipFile(temporary, "w") as target:
        for info in sorted(source.infolist(), key=lambda entry: entry.filename):
            target.writestr(normalized(info, date_time), source.read(info))
    os.replace(temporary, args.zip)


if __name__ == "__main__":
    main()
