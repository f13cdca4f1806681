"""The result codes of the library, family by family, with their meaning.

Made by generate_codes.py from the table in retaillink.h; do not edit.
"""

# family -> {code: meaning}
CODES = {
    'AttemptConnection': {
        0: 'the device is open',
        -1: 'the open failed',
        -2: "not exactly one device is attached (none, or more than one, with the library's ids)",
    },
    'DownloadDATA...': {
        0: 'sent',
        -2: 'the length is 0: nothing sent',
        -3: 'the device did not take the command report (it is not open, was unplugged or does not read)',
    },
    'DownloadCMD...': {
        0: 'announced',
        -1: 'the file cannot be opened',
        -2: 'the file is empty: nothing announced',
        -3: 'the device did not take a command report (it is not open, was unplugged or does not read); no further one was sent',
    },
    'UploadCMD...': {
        0: 'sent',
        -1: 'the device did not take a command report (it is not open, was unplugged or does not read); no further one was sent',
    },
    'TransmitToDevice...': {
        0: 'sent (length 0 sends nothing)',
        -1: 'the device did not take a data report (it is not open, was unplugged or does not read); the rest of the block was not sent',
    },
    'Transferfile': {
        0: 'sent (an empty file sends nothing)',
        -1: 'a read error stopped the transfer (the reports already sent stay sent)',
        -2: 'the path is empty',
        -3: 'the file cannot be opened',
        -4: 'the device did not take a data report (it is not open, was unplugged or does not read); the rest of the file was not sent (the reports already sent stay sent)',
    },
    'Listener...': {
        -1: 'no record: the read failed, the report id is not 1, or a continuation did not come within the reads allowed; nothing is acknowledged',
    },
    'ImportText...': {
        -1: 'the path is empty, or the text file cannot be opened or read (nothing is downloaded)',
        -2: 'a device file of the same name exists and cannot be deleted (a directory never is); the text file is not opened',
        -3: 'a device file cannot be created or written (nothing is downloaded)',
        -4: 'the device cannot be opened (not exactly one attached, or the open failed); the device files have been written',
        -5: 'a device file could not be announced (it cannot be opened, or the device did not take a command report): it and the files after it are not sent',
        -6: 'a device file could not be sent (a read error, or the device did not take a report): the device may hold a part of it; the files after it are not sent',
    },
    'AnalyseQueryData': {
        4: 'the query kind is recognised: the text holds its ten fields',
        -2: 'the query kind is not recognised: the text holds just its four zero bytes',
    },
    'CheckData': {
        245: 'not a recognised frame (or fewer than 3 bytes)',
        131: '03 frame',
        19: '93 frame',
        255: 'control frame FD FC FF: the open code',
        0: 'control frame FD FC 00: the close code',
        1: 'control frame FD FC 01',
        2: 'control frame FD FC 02',
        3: 'control frame FD FC 03',
        4: 'control frame FD FC 04',
        65: 'data frame of kind 0x01 with a good sum',
        66: 'data frame of kind 0x02 with a good sum',
        67: 'data frame of kind 0x03 with a good sum',
        68: 'data frame of kind 0x04 with a good sum',
        81: 'data frame of kind 0x11 with a good sum',
        82: 'data frame of kind 0x12 with a good sum',
        83: 'data frame of kind 0x13 with a good sum',
        84: 'data frame of kind 0x14 with a good sum',
        254: 'data frame with a wrong sum, or with its sum bytes beyond the length',
    },
}

# family -> what a result of 0 or more means, for the families that count
COUNTS = {
    'Listener...': "the record's length",
    'ImportText...': 'the number of lines read (the header excluded)',
}
