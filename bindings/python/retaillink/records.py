"""The texts the decoders write, split into their fields.

A decoder writes one text: fields each followed by the separator byte 0x01,
nothing after the last separator and no terminating zero; it returns 0 (or 4)
and never a length. Each decoder writes a fixed number of fields, so the
fields are found by counting separators:

- AnalyseData525 writes 8 fields, AnalyseQueryData 10: the text is the first
  8 (10) separator-ended fields. AnalyseQueryData keeps every byte of texts 1
  to 3, zero bytes included, so its text does not end at a zero byte.
- AnalyseData2 writes 11 fields and AnalyseDataK8 (AnalyseDataT4) 15, but
  field 3 holds a 0x01 in place of every tab of text 3 (and is the two bytes
  0x01 0x01 when text 3 is empty). These texts hold no zero byte: in a
  zero-filled buffer the text ends at the first zero byte. Fields 1 and 2 are
  counted from the start, the others from the end, and field 3 is what lies
  between.

Texts that a decoder passes on as they are (AnalyseData2 texts 1, 2 and 4;
K8 texts 1, 2, 4 to 6, 8 and the tail of text 7; query texts 1 to 4) could
hold a byte 0x01 of their own, which no reader of the text can tell from a
separator; the split above is then off by that field.
"""
from collections import namedtuple

SEPARATOR = b"\x01"
TEXT_ENCODING = "cp936"


def _fields_type(name, field_names, doc):
    base = namedtuple(name, field_names)

    def text(self, encoding=TEXT_ENCODING, errors="replace"):
        """The same fields as str, decoded from the code page (936 by
        default). A text the device cut inside a double-byte character has a
        replacement character there unless errors says otherwise."""
        return type(self)._make(f.decode(encoding, errors) for f in self)

    def raw(self):
        """The text as the decoder wrote it: every field and its separator."""
        return b"".join(f + SEPARATOR for f in self)

    return type(name, (base,), {"__slots__": (), "__doc__": doc, "text": text, "raw": raw})


TransactionFields = _fields_type(
    "TransactionFields",
    ["text1", "text2", "text3", "text4", "text5", "value2", "value1", "number", "kind",
     "record_number", "date"],
    "The eleven fields of AnalyseData2, as bytes. text3 holds 0x01 in place of each "
    "tab, and is 0x01 0x01 when text 3 is empty; values are 12 characters (%12.2f); "
    "date is 20yy-mm-dd hh:mm:ss.")

K8Fields = _fields_type(
    "K8Fields",
    ["text1", "text2", "text3", "text4", "text5", "text6", "text7_head", "text8", "value2",
     "value1", "number", "kind", "record_number", "date", "text7_tail"],
    "The fifteen fields of AnalyseDataK8 and AnalyseDataT4, as bytes. text7_head is "
    "text 7 before its first tab, text7_tail what follows the tab.")

Model525Fields = _fields_type(
    "Model525Fields",
    ["area_text1", "area_text2", "tail_text", "value", "number", "kind", "record_number",
     "flag"],
    "The eight fields of AnalyseData525, as bytes. flag is Y or N.")

QueryFields = _fields_type(
    "QueryFields",
    ["text1", "text2", "text3", "kind", "parameter", "byte2", "byte6", "date1", "date2",
     "text4"],
    "The ten fields of AnalyseQueryData, as bytes. text1 to text3 hold every byte of "
    "their texts, zero bytes included; text4 ends at its first zero byte. A text or "
    "date the kind does not carry is empty.")


def _separator_ended(text, count):
    """The first count fields of text, each ended by a separator; None when
    the text has fewer."""
    fields, start = [], 0
    for _ in range(count):
        end = text.find(SEPARATOR, start)
        if end < 0:
            return None
        fields.append(text[start:end])
        start = end + 1
    return fields


def split_counted(text, count):
    """Fields of a text that holds exactly count fields (AnalyseData525,
    AnalyseQueryData): bytes after the count-th separator are not the text's."""
    fields = _separator_ended(bytes(text), count)
    if fields is None:
        raise ValueError(f"the text holds fewer than {count} fields")
    return fields


def split_with_tabs(text, count):
    """Fields of a transaction text (AnalyseData2: 11, K8: 15) in a
    zero-filled buffer: the text ends at its first zero byte; field 3 takes
    every separator beyond count."""
    text = bytes(text).split(b"\x00", 1)[0]
    if not text.endswith(SEPARATOR):
        raise ValueError("the text does not end with a separator")
    parts = text[:-1].split(SEPARATOR)
    if len(parts) < count:
        raise ValueError(f"the text holds fewer than {count} fields")
    tail = count - 3
    return parts[:2] + [SEPARATOR.join(parts[2:len(parts) - tail])] + parts[len(parts) - tail:]
