"""The same normalisation as numnorm: python3 normalise.py INPUT OUTPUT"""
import sys

# Every byte but the digits becomes a space; a CR is dropped (LF or CR LF
# ends the line, any other CR does not count).
MAP = bytes(b if 0x30 <= b <= 0x39 else 0x20 for b in range(256))
ONE_DIGIT = {bytes([d]): b"0" + bytes([d]) for d in b"123456789"}


def main(source, target):
    with open(source, "rb") as inp, open(target, "wb", buffering=1 << 16) as out:
        for line in inp:
            # The byte 0x1A ends the input: the text before it is the last line.
            stop = line.find(b"\x1a")
            if stop >= 0:
                line = line[:stop]
            groups = line.translate(MAP, b"\r").split()
            if len(groups) >= 2:
                groups = [ONE_DIGIT.get(group, group) for group in groups]
            out.write(b" ".join(groups) + b"\r\n")
            if stop >= 0:
                break


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
