"""The ctypes declaration of every function of retaillink.h.

Made from src/exports/retaillink.exports by src/exports/export_table.py: edit the table,
not this file."""
import ctypes

_bytes = ctypes.POINTER(ctypes.c_ubyte)
_text = ctypes.c_char_p
_int = ctypes.c_int
_path = ctypes.c_char_p

# Result type and argument types of each function, in the header's order.
DECLARATIONS = {
    "test": (ctypes.c_void_p, []),
    "AttemptConnection": (_int, []),
    "USB_Close": (_int, []),
    "DownloadDATA": (_int, [_int, _int]),
    "DownloadDATA2": (_int, [_int, _int]),
    "DownloadDATABILL": (_int, [_int]),
    "DownloadDATAMACHINE": (_int, [_int]),
    "DownloadDATACOMPANY": (_int, [_int]),
    "DownloadCMD": (_int, [_path, _int]),
    "ItemDownloadCMD": (_int, [_path]),
    "FIREDownloadCMD": (_int, [_path]),
    "IndexDownloadCMD": (_int, [_path]),
    "LotDownloadCMD": (_int, [_path]),
    "BillDataDownloadCMD": (_int, [_path]),
    "UploadCMD": (_int, [_int]),
    "ItemUploadCMD": (_int, []),
    "TransmitToDevice": (_int, [_bytes, ctypes.c_uint]),
    "TransmitToDevice2": (_int, [_bytes, ctypes.c_uint]),
    "Transferfile": (_int, [_path]),
    "ListenerUSBCMD": (_int, [_bytes]),
    "Listener2": (_int, [_bytes]),
    "Listener3t": (_int, [_bytes]),
    "ListenerPOS": (_int, [_bytes, _int]),
    "CheckData": (_int, [_bytes, _int]),
    "GetOpenCode": (_bytes, [_bytes]),
    "GetCloseCode": (_bytes, [_bytes]),
    "AnalyseData2": (_int, [_bytes, _int, _int, _bytes, _bytes]),
    "AnalyseDataK8": (_int, [_bytes, _int, _int, _bytes, _bytes]),
    "AnalyseDataT4": (_int, [_bytes, _int, _int, _bytes, _bytes]),
    "AnalyseData525": (_int, [_bytes, _int, _int, _bytes]),
    "AnalyseQueryData": (_int, [_bytes, _int, _bytes, _bytes]),
    "ReturnGoodsInfo": (_int, [_bytes, _int, _text, _text, _text, _text, _text, _text]),
    "ReturnGoodsInfo3": (_int, [
        _bytes, _int, _text, _text, _text, _text, _text, _text, _text, _text, _text, _int,
    ]),
    "ReturnLotInfo2": (_int, [_bytes, _int, _text, _text, _text, _text]),
    "ImportTextBase": (_int, [_path, _int, _text, _int]),
    "ImportTextBill": (_int, [_path, _int, _text, _int, _int]),
    "ImportTextCMD": (_int, [_path, _int, _text, _int, _int, _int]),
    "ImportTextCMDi": (_int, [_path, _int, _text, _int, _int, _int]),
    "ImportText2": (_int, [_path, _int, _text]),
    "ImportTextCMDK8": (_int, [_path, _int, _text, _int, _int]),
    "ImportTextCMDT4": (_int, [_path, _int, _text, _int, _int]),
}

# The functions the Windows DLL exports under their stdcall-decorated names
# only; the Linux library exports every function under its plain name.
DECORATED = {
    "ItemUploadCMD": "_ItemUploadCMD@0",
    "AnalyseData525": "_AnalyseData525@16",
    "ReturnGoodsInfo": "_ReturnGoodsInfo@32",
}

# The family of result codes of each function that has one, as the
# header's table of codes names it.
FAMILIES = {
    "AttemptConnection": "AttemptConnection",
    "DownloadDATA": "DownloadDATA...",
    "DownloadDATA2": "DownloadDATA...",
    "DownloadDATABILL": "DownloadDATA...",
    "DownloadDATAMACHINE": "DownloadDATA...",
    "DownloadDATACOMPANY": "DownloadDATA...",
    "DownloadCMD": "DownloadCMD...",
    "ItemDownloadCMD": "DownloadCMD...",
    "FIREDownloadCMD": "DownloadCMD...",
    "IndexDownloadCMD": "DownloadCMD...",
    "LotDownloadCMD": "DownloadCMD...",
    "BillDataDownloadCMD": "DownloadCMD...",
    "UploadCMD": "UploadCMD...",
    "ItemUploadCMD": "UploadCMD...",
    "TransmitToDevice": "TransmitToDevice...",
    "TransmitToDevice2": "TransmitToDevice...",
    "Transferfile": "Transferfile",
    "ListenerUSBCMD": "Listener...",
    "Listener2": "Listener...",
    "Listener3t": "Listener...",
    "ListenerPOS": "Listener...",
    "CheckData": "CheckData",
    "AnalyseQueryData": "AnalyseQueryData",
    "ImportTextBase": "ImportText...",
    "ImportTextBill": "ImportText...",
    "ImportTextCMD": "ImportText...",
    "ImportTextCMDi": "ImportText...",
    "ImportText2": "ImportText...",
    "ImportTextCMDK8": "ImportText...",
    "ImportTextCMDT4": "ImportText...",
}
