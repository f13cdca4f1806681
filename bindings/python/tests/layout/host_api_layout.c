/* The layout of the host API's structures as the C compiler lays them out:
 * one line "struct size" and one line "struct.field offset" for each field,
 * which the Python package's ctypes structures must match
 * (test_host_layout.py). */
#include <stddef.h>
#include <stdio.h>

#include "retaillink_host.h"

/* The # operator turns the argument into text exactly as spelled, and adjacent literals join, so
   SIZE(rl_events) prints "rl_events " and the number. sizeof counts trailing padding too, which no
   field offset reveals; %zu is the conversion for size_t. */
#define SIZE(type) printf(#type " %zu\n", sizeof(type))
/* The two names join around a dot, as in "rl_progress.phase". offsetof needs a real member that is
   not a bit-field, so a field renamed or removed in the header stops the build here. */
#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

/* The list is kept by hand: a field added to the header compiles without a line here, and if it
   fits into padding even the size stays the same. Add its FIELD line together with the member. */
int main(void) {
  SIZE(rl_device_info);
  FIELD(rl_device_info, device);
  FIELD(rl_device_info, path);
  FIELD(rl_device_info, serial);
  FIELD(rl_device_info, manufacturer);
  FIELD(rl_device_info, product);
  FIELD(rl_device_info, vendor_id);
  FIELD(rl_device_info, product_id);
  FIELD(rl_device_info, interface_number);
  FIELD(rl_device_info, can_open);
  FIELD(rl_device_info, error_code);
  FIELD(rl_device_info, reason);
  SIZE(rl_progress);
  FIELD(rl_progress, phase);
  FIELD(rl_progress, unit);
  FIELD(rl_progress, file);
  FIELD(rl_progress, done);
  FIELD(rl_progress, total);
  FIELD(rl_progress, lines);
  FIELD(rl_progress, pacing_ms);
  /* Pointers make the numbers depend on the target: with just these two, a 64-bit build gives size
     16 and offsets 0 and 8, a 32-bit build 8, 0 and 4. Compare only with a Python of the same
     pointer width. */
  SIZE(rl_events);
  FIELD(rl_events, progress);
  FIELD(rl_events, context);
  SIZE(rl_transfer);
  FIELD(rl_transfer, reports);
  FIELD(rl_transfer, reports_total);
  FIELD(rl_transfer, bytes);
  FIELD(rl_transfer, bytes_total);
  FIELD(rl_transfer, partial);
  SIZE(rl_import_request);
  FIELD(rl_import_request, kind);
  FIELD(rl_import_request, path);
  FIELD(rl_import_request, header);
  FIELD(rl_import_request, separator);
  FIELD(rl_import_request, codes);
  FIELD(rl_import_request, code_count);
  FIELD(rl_import_request, tag);
  FIELD(rl_import_request, build_only);
  FIELD(rl_import_request, line_ends);
  FIELD(rl_import_request, encoding);
  FIELD(rl_import_request, quoting);
  FIELD(rl_import_request, decimal_comma);
  FIELD(rl_import_request, thousands);
  FIELD(rl_import_request, decimals);
  FIELD(rl_import_request, cut);
  FIELD(rl_import_request, skip_blank);
  FIELD(rl_import_request, allow_empty);
  FIELD(rl_import_request, check_only);
  FIELD(rl_import_request, codes_only);
  SIZE(rl_import_file);
  FIELD(rl_import_file, name);
  FIELD(rl_import_file, letter);
  FIELD(rl_import_file, code);
  FIELD(rl_import_file, size);
  FIELD(rl_import_file, sent);
  /* An rl_transfer held by value, not a pointer, so a change to that structure's size or alignment
     can also move what surrounds it here. */
  FIELD(rl_import_file, transfer);
  SIZE(rl_finding);
  FIELD(rl_finding, kind);
  FIELD(rl_finding, name);
  FIELD(rl_finding, severity);
  FIELD(rl_finding, line);
  FIELD(rl_finding, column);
  FIELD(rl_finding, character);
  FIELD(rl_finding, column_name);
  FIELD(rl_finding, what);
  FIELD(rl_finding, hint);
  FIELD(rl_finding, device_gets);
  FIELD(rl_finding, other_line);
  SIZE(rl_detection);
  FIELD(rl_detection, encoding);
  FIELD(rl_detection, encoding_found);
  FIELD(rl_detection, byte_order_mark);
  FIELD(rl_detection, line_ends);
  FIELD(rl_detection, line_ends_found);
  FIELD(rl_detection, separator);
  FIELD(rl_detection, separator_found);
  FIELD(rl_detection, quoting);
  FIELD(rl_detection, quotes_found);
  FIELD(rl_detection, first_quoted_line);
  FIELD(rl_detection, sample_lines);
  SIZE(rl_goods_answer);
  FIELD(rl_goods_answer, text1);
  FIELD(rl_goods_answer, text2);
  FIELD(rl_goods_answer, text3);
  FIELD(rl_goods_answer, value1);
  FIELD(rl_goods_answer, value2);
  FIELD(rl_goods_answer, value3);
  SIZE(rl_goods_answer3);
  FIELD(rl_goods_answer3, text1);
  FIELD(rl_goods_answer3, text2);
  FIELD(rl_goods_answer3, text3);
  FIELD(rl_goods_answer3, text4);
  FIELD(rl_goods_answer3, text5);
  FIELD(rl_goods_answer3, value1);
  FIELD(rl_goods_answer3, value2);
  FIELD(rl_goods_answer3, value3);
  FIELD(rl_goods_answer3, value4);
  FIELD(rl_goods_answer3, extra);
  SIZE(rl_lot_answer);
  FIELD(rl_lot_answer, text1);
  FIELD(rl_lot_answer, text2);
  FIELD(rl_lot_answer, text3);
  FIELD(rl_lot_answer, value1);
  /* Nothing is compared here, so the exit status is 0 whatever the layout; a mismatch shows only
     in the printed lines. */
  return 0;
}
