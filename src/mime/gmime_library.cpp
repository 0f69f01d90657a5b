// GMime and GObject, loaded on first use: the one definition of every GMime
// and GObject function the code calls, each of which loads the library on
// its first call and then passes its arguments to the real function.
//
// Why not link GMime: a linked GMime makes every run of every program map it
// and the libraries it needs in turn (GIO, GObject, gpgme, libassuan,
// libmount, libblkid, libselinux, libidn2, libunistring, libffi, …) and bind
// their symbols before main, about fifteen libraries and 15 ms of processor
// time on a busy machine. The companion's everyday commands (counts,
// searches, listings, a sync with nothing new) never parse a message, and
// that start-up was most of their time. GLib, which GMime needs, is loaded
// on first use as well (base/glib_library.cpp).
//
// The callers include GMime's own headers and call the functions by their
// own names; each definition below repeats its declaration, so one that
// drifts from the installed headers does not compile. A function newly used
// anywhere needs its line here (the link fails until it has one).
#include <gmime/gmime.h>

#include "platform/shared_library.h"

namespace corvid {
namespace {

// Without GMime no message can be read or written: a missing library or
// function stops the program as the system's loader would.
const SharedLibrary &gmime_library() {
    static const SharedLibrary library = SharedLibrary::load_or_exit("libgmime-3.0.so.0");
    return library;
}

// GObject's functions are found through GMime, which needs that library.
template <class Fn>
Fn gmime_function(const char *name) {
    return reinterpret_cast<Fn>(gmime_library().symbol_or_exit(name));
}

}  // namespace
}  // namespace corvid

// The function's address is looked up once (a thread-safe static), then
// every call is one indirect jump.
#define CORVID_GMIME_FORWARD(ret, name, params, args)                                      \
    extern "C" ret name params {                                                          \
        static const auto real = corvid::gmime_function<decltype(&::name)>(#name);         \
        return real args;                                                                  \
    }

CORVID_GMIME_FORWARD(const char *, g_mime_charset_iconv_name, (const char *charset), (charset))
CORVID_GMIME_FORWARD(const char *, g_mime_content_disposition_get_disposition, (GMimeContentDisposition *disposition), (disposition))
CORVID_GMIME_FORWARD(GMimeParamList *, g_mime_content_disposition_get_parameters, (GMimeContentDisposition *disposition), (disposition))
CORVID_GMIME_FORWARD(const char *, g_mime_content_type_get_media_subtype, (GMimeContentType *content_type), (content_type))
CORVID_GMIME_FORWARD(const char *, g_mime_content_type_get_media_type, (GMimeContentType *content_type), (content_type))
CORVID_GMIME_FORWARD(char *, g_mime_content_type_get_mime_type, (GMimeContentType *content_type), (content_type))
CORVID_GMIME_FORWARD(GMimeParamList *, g_mime_content_type_get_parameters, (GMimeContentType *content_type), (content_type))
CORVID_GMIME_FORWARD(ssize_t, g_mime_data_wrapper_write_to_stream, (GMimeDataWrapper *wrapper, GMimeStream *stream), (wrapper, stream))
CORVID_GMIME_FORWARD(size_t, g_mime_encoding_flush, (GMimeEncoding *state, const char *inbuf, size_t inlen, char *outbuf), (state, inbuf, inlen, outbuf))
CORVID_GMIME_FORWARD(void, g_mime_encoding_init_encode, (GMimeEncoding *state, GMimeContentEncoding encoding), (state, encoding))
CORVID_GMIME_FORWARD(size_t, g_mime_encoding_outlen, (GMimeEncoding *state, size_t inlen), (state, inlen))
CORVID_GMIME_FORWARD(const char *, g_mime_header_get_name, (GMimeHeader *header), (header))
CORVID_GMIME_FORWARD(gint64, g_mime_header_get_offset, (GMimeHeader *header), (header))
CORVID_GMIME_FORWARD(const char *, g_mime_header_get_raw_value, (GMimeHeader *header), (header))
CORVID_GMIME_FORWARD(int, g_mime_header_list_get_count, (GMimeHeaderList *headers), (headers))
CORVID_GMIME_FORWARD(GMimeHeader *, g_mime_header_list_get_header_at, (GMimeHeaderList *headers, int index), (headers, index))
CORVID_GMIME_FORWARD(void, g_mime_init, (void), ())
CORVID_GMIME_FORWARD(InternetAddressList *, g_mime_message_get_bcc, (GMimeMessage *message), (message))
CORVID_GMIME_FORWARD(InternetAddressList *, g_mime_message_get_from, (GMimeMessage *message), (message))
CORVID_GMIME_FORWARD(GMimeObject *, g_mime_message_get_mime_part, (GMimeMessage *message), (message))
CORVID_GMIME_FORWARD(const char *, g_mime_message_get_subject, (GMimeMessage *message), (message))
CORVID_GMIME_FORWARD(InternetAddressList *, g_mime_message_get_to, (GMimeMessage *message), (message))
CORVID_GMIME_FORWARD(GMimeMessage *, g_mime_message_part_get_message, (GMimeMessagePart *part), (part))
CORVID_GMIME_FORWARD(GType, g_mime_message_part_get_type, (void), ())
CORVID_GMIME_FORWARD(const char *, g_mime_multipart_get_boundary, (GMimeMultipart *multipart), (multipart))
CORVID_GMIME_FORWARD(int, g_mime_multipart_get_count, (GMimeMultipart *multipart), (multipart))
CORVID_GMIME_FORWARD(GMimeObject *, g_mime_multipart_get_part, (GMimeMultipart *multipart, int index), (multipart, index))
CORVID_GMIME_FORWARD(GType, g_mime_multipart_get_type, (void), ())
CORVID_GMIME_FORWARD(GMimeContentDisposition *, g_mime_object_get_content_disposition, (GMimeObject *object), (object))
CORVID_GMIME_FORWARD(const char *, g_mime_object_get_content_id, (GMimeObject *object), (object))
CORVID_GMIME_FORWARD(GMimeContentType *, g_mime_object_get_content_type, (GMimeObject *object), (object))
CORVID_GMIME_FORWARD(const char *, g_mime_object_get_content_type_parameter, (GMimeObject *object, const char *name), (object, name))
CORVID_GMIME_FORWARD(const char *, g_mime_object_get_disposition, (GMimeObject *object), (object))
CORVID_GMIME_FORWARD(GMimeHeaderList *, g_mime_object_get_header_list, (GMimeObject *object), (object))
CORVID_GMIME_FORWARD(GType, g_mime_object_get_type, (void), ())
CORVID_GMIME_FORWARD(ssize_t, g_mime_object_write_to_stream, (GMimeObject *object, GMimeFormatOptions *options, GMimeStream *stream), (object, options, stream))
CORVID_GMIME_FORWARD(const char *, g_mime_param_get_value, (GMimeParam *param), (param))
CORVID_GMIME_FORWARD(GMimeParam *, g_mime_param_list_get_parameter, (GMimeParamList *list, const char *name), (list, name))
CORVID_GMIME_FORWARD(GMimeMessage *, g_mime_parser_construct_message, (GMimeParser *parser, GMimeParserOptions *options), (parser, options))
CORVID_GMIME_FORWARD(GMimeParser *, g_mime_parser_new_with_stream, (GMimeStream *stream), (stream))
CORVID_GMIME_FORWARD(GMimeParserOptions *, g_mime_parser_options_new, (void), ())
CORVID_GMIME_FORWARD(void, g_mime_parser_options_set_fallback_charsets, (GMimeParserOptions *options, const char **charsets), (options, charsets))
CORVID_GMIME_FORWARD(GMimeDataWrapper *, g_mime_part_get_content, (GMimePart *mime_part), (mime_part))
CORVID_GMIME_FORWARD(const char *, g_mime_part_get_filename, (GMimePart *mime_part), (mime_part))
CORVID_GMIME_FORWARD(GType, g_mime_part_get_type, (void), ())
CORVID_GMIME_FORWARD(void, g_mime_references_free, (GMimeReferences *refs), (refs))
CORVID_GMIME_FORWARD(const char *, g_mime_references_get_message_id, (GMimeReferences *refs, int index), (refs, index))
CORVID_GMIME_FORWARD(int, g_mime_references_length, (GMimeReferences *refs), (refs))
CORVID_GMIME_FORWARD(GMimeReferences *, g_mime_references_parse, (GMimeParserOptions *options, const char *text), (options, text))
CORVID_GMIME_FORWARD(GByteArray *, g_mime_stream_mem_get_byte_array, (GMimeStreamMem *mem), (mem))
CORVID_GMIME_FORWARD(GType, g_mime_stream_mem_get_type, (void), ())
CORVID_GMIME_FORWARD(GMimeStream *, g_mime_stream_mem_new, (void), ())
CORVID_GMIME_FORWARD(GMimeStream *, g_mime_stream_mem_new_with_buffer, (const char *buffer, size_t len), (buffer, len))
CORVID_GMIME_FORWARD(GType, g_mime_stream_null_get_type, (void), ())
CORVID_GMIME_FORWARD(GMimeStream *, g_mime_stream_null_new, (void), ())
CORVID_GMIME_FORWARD(char *, g_mime_utils_decode_message_id, (const char *message_id), (message_id))
CORVID_GMIME_FORWARD(GDateTime *, g_mime_utils_header_decode_date, (const char *str), (str))
CORVID_GMIME_FORWARD(char *, g_mime_utils_header_decode_text, (GMimeParserOptions *options, const char *text), (options, text))
CORVID_GMIME_FORWARD(void, g_object_unref, (gpointer object), (object))
CORVID_GMIME_FORWARD(GTypeInstance *, g_type_check_instance_cast, (GTypeInstance *instance, GType iface_type), (instance, iface_type))
CORVID_GMIME_FORWARD(gboolean, g_type_check_instance_is_a, (GTypeInstance *instance, GType iface_type), (instance, iface_type))
CORVID_GMIME_FORWARD(const char *, internet_address_get_name, (InternetAddress *ia), (ia))
CORVID_GMIME_FORWARD(InternetAddressList *, internet_address_group_get_members, (InternetAddressGroup *group), (group))
CORVID_GMIME_FORWARD(GType, internet_address_group_get_type, (void), ())
CORVID_GMIME_FORWARD(InternetAddress *, internet_address_list_get_address, (InternetAddressList *list, int index), (list, index))
CORVID_GMIME_FORWARD(int, internet_address_list_length, (InternetAddressList *list), (list))
CORVID_GMIME_FORWARD(InternetAddressList *, internet_address_list_parse, (GMimeParserOptions *options, const char *str), (options, str))
CORVID_GMIME_FORWARD(const char *, internet_address_mailbox_get_addr, (InternetAddressMailbox *mailbox), (mailbox))
CORVID_GMIME_FORWARD(GType, internet_address_mailbox_get_type, (void), ())
