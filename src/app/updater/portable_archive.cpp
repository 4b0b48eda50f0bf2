/*
 * Unpacks a portable update ZIP into a folder, with libzip reading the container and zlib
 * inflating the entries here. extract_portable_archive puts the open file behind an ArchiveSource,
 * opens the archive over it and takes the entries in index order. An entry must pass the name,
 * type, method and size checks before extract_entry creates its file; expand_entry then writes the
 * bytes under a limit, and the closed file is verified by path. libzip calls back into the
 * ArchiveSource for as long as the archive is open, so the source has to outlive it.
 */
#include "app/updater/portable_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/update/file_writes.hpp"
#include "app/update/installation_checks.hpp"
#include "app/update/private_update_folders.hpp"
#include "platform/file_replace.hpp"

namespace tessaline::updater {
namespace {

constexpr std::size_t chunk_size = 65536;
constexpr std::uint16_t unix_file_type_mask = 0170000;
constexpr std::uint16_t unix_regular_file = 0100000;
constexpr std::uint32_t dos_directory_attribute = 0x10;

// The reader's own message for one of its error codes.
std::string reader_message(int code) {
  // The text is copied into a string before zip_error_fini, because libzip may keep it inside the
  // error object.
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

// libzip reads the archive through the verified open file itself, never by its name again.
struct ArchiveSource {
  update::UpdateFile file;
  std::uint64_t size = 0;
  // Mirrors the file's read position. TELL and relative seeks are answered from it, so it has to
  // change with each read and seek.
  std::uint64_t offset = 0;
  zip_error_t error{};
};

// libzip calls this for each operation on the source. A result of -1 means failure, and libzip
// then fetches the reason from `source.error` with ZIP_SOURCE_ERROR.
zip_int64_t read_archive_source(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& source = *static_cast<ArchiveSource*>(user);
  switch (command) {
  // Nothing to do: the ArchiveSource owns the file, not libzip. OPEN does not rewind either, so
  // the file must already stand at offset 0.
  case ZIP_SOURCE_OPEN:
  case ZIP_SOURCE_CLOSE:
  case ZIP_SOURCE_FREE:
    return 0;
  case ZIP_SOURCE_READ: {
    auto got = source.file.read({static_cast<std::uint8_t*>(data), static_cast<std::size_t>(length)});
    if (!got) {
      zip_error_set(&source.error, ZIP_ER_READ, EIO);
      return -1;
    }
    source.offset += *got;
    return static_cast<zip_int64_t>(*got);
  }
  case ZIP_SOURCE_STAT: {
    auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
    // The macro yields null when `length` is too small for the struct, and has then set the error
    // itself.
    if (stat == nullptr)
      return -1;
    zip_stat_init(stat);
    stat->size = source.size;
    stat->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&source.error, data, length);
  case ZIP_SOURCE_SEEK: {
    // Resolves start, current or end based seeks and refuses a target outside 0 to `size`. With a
    // size of 1000, a seek of -22 from the end gives 978.
    const zip_int64_t offset = zip_source_seek_compute_offset(source.offset, source.size, data, length, &source.error);
    if (offset < 0)
      return -1;
    if (!source.file.seek_to(static_cast<std::uint64_t>(offset))) {
      zip_error_set(&source.error, ZIP_ER_SEEK, EIO);
      return -1;
    }
    source.offset = static_cast<std::uint64_t>(offset);
    return 0;
  }
  case ZIP_SOURCE_TELL:
    return static_cast<zip_int64_t>(source.offset);
  case ZIP_SOURCE_SUPPORTS:
    // The list ends at -1. SEEK and TELL must be in it, since zip_open_from_source refuses a
    // source that cannot seek.
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                          ZIP_SOURCE_SUPPORTS, -1);
  default:
    zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, and releases the libzip source
  // it took over.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Result<Archive> open_archive(ArchiveSource& source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* reader = zip_source_function_create(read_archive_source, &source, &error);
  if (reader == nullptr) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(message));
  }
  zip_t* archive = zip_open_from_source(reader, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // The archive takes ownership of the reader only when the open succeeds, so on failure it must
    // be freed here.
    zip_source_free(reader);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(message));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

bool accepted_name(std::string_view name) {
  // Compares whole names, case included. The caller appends an accepted name to the destination
  // path, so nothing else may pass.
  return std::ranges::find(update::installation_file_names, name) != std::end(update::installation_file_names);
}

// Anything but a plain file: a folder, a link or another special file, by the Unix mode or the DOS folder bit.
bool plain_file(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return false;
  if ((attributes & dos_directory_attribute) != 0)
    return false;
  if (system == ZIP_OPSYS_UNIX) {
    // Unix keeps the mode in the upper 16 bits. Attributes 0x81A40000 give 0100644, whose type is
    // 0100000, a regular file; a link's 0120777 gives 0120000 and is refused. Type 0 passes, as
    // the mode then states no type.
    const auto type = static_cast<std::uint16_t>((attributes >> 16) & unix_file_type_mask);
    return type == 0 || type == unix_regular_file;
  }
  return true;
}

// The entry's bytes as stored, inflated when deflated, into `file`: at most `limit` bytes come out, and the count
// is the result; the CRC-32 of what came out must be the archive's.
Result<std::uint64_t> expand_entry(zip_file_t* entry, bool deflated, std::uint64_t limit, std::uint32_t crc,
                                   platform::WritableFile& file) {
  std::vector<std::uint8_t> input(chunk_size);
  std::vector<std::uint8_t> output(chunk_size);
  std::uint64_t produced = 0;
  uLong checksum = crc32(0, nullptr, 0);
  // Output is written only through here, so the count and the checksum cover the same bytes as the
  // file.
  const auto emit = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
    checksum = crc32(checksum, bytes.data(), static_cast<uInt>(bytes.size()));
    produced += bytes.size();
    return update::write_all_bytes(file, std::as_bytes(bytes));
  };
  const auto read_raw = [&]() -> Result<std::size_t> {
    const zip_int64_t got = zip_fread(entry, input.data(), input.size());
    if (got < 0)
      return fail(zip_error_strerror(zip_file_get_error(entry)));
    return static_cast<std::size_t>(got);
  };

  if (!deflated) {
    for (;;) {
      const std::size_t got = TRY(read_raw());
      if (got == 0)
        break;
      // `limit - produced` cannot wrap, because the loop returns once the two are equal. For a
      // declared size of 100 the limit is 101: a first read of 150 bytes writes 101 and returns
      // 101. That path skips the CRC check, but extract_entry refuses the count.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(got, limit - produced));
      TRY_VOID(emit(std::span(input).first(take)));
      if (produced == limit)
        return produced;
    }
  } else {
    z_stream stream{};
    // Negative window bits select raw deflate; ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
      return fail(reader_message(ZIP_ER_ZLIB));
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ended(&stream, inflateEnd);
    bool finished = false;
    while (!finished) {
      const std::size_t got = TRY(read_raw());
      if (got == 0)
        return fail(reader_message(ZIP_ER_COMPRESSED_DATA)); // the stream ended before its last block
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(got);
      while (stream.avail_in > 0 && !finished) {
        // Caps each round at what the limit leaves, however far the input would expand. With a
        // declared size of 100000 the limit is 100001, so after a full round of 65536 the room is
        // 34465.
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(output.size(), limit - produced));
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && room == 0))
          return fail(reader_message(ZIP_ER_COMPRESSED_DATA));
        // `room - avail_out` is what this call produced; it can be zero when inflate only took in
        // input.
        TRY_VOID(emit(std::span(output).first(room - stream.avail_out)));
        if (produced == limit)
          return produced;
        finished = status == Z_STREAM_END;
      }
    }
  }
  if (checksum != crc)
    return fail(reader_message(ZIP_ER_CRC));
  return produced;
}

Result<void> extract_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                           const update::PayloadFile& declared, const std::filesystem::path& path) {
  auto created =
      declared.path.ends_with(".exe") ? platform::create_new_program_file(path) : platform::create_new_file(path);
  if (!created)
    return fail(created.error().message);
  platform::WritableFile file = std::move(*created);
  // The raw bytes: the inflate, the count and the CRC-32 check are done here, so a stream that goes on past its
  // declared size is caught one byte after it.
  Entry entry(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!entry)
    return fail(zip_error_strerror(zip_get_error(archive)));
  // The limit is one more than the declared size, so an overlong entry returns a count that
  // differs from it instead of looking complete.
  const auto copied =
      TRY(expand_entry(entry.get(), stat.comp_method == ZIP_CM_DEFLATE, declared.size + 1, stat.crc, file));
  // Also reached by an entry that ends short of its declared size with a matching CRC.
  if (copied != declared.size)
    return fail("ZIP expansion exceeds declared size");
  if (auto flushed = file.flush_to_disk(); !flushed)
    return fail(flushed.error().message);
  if (auto closed = file.close(); !closed)
    return fail(closed.error().message);
  // Comes after the flush and close, so the check applies to the finished file at `path`, not to
  // the buffers above.
  TRY(update::verify_update_file(path, declared.size, declared.sha256));
  return {};
}

} // namespace

Result<void> extract_portable_archive(update::UpdateFile archive_file, const update::Artifact& artifact,
                                      const std::filesystem::path& destination) {
  TRY_VOID(update::create_private_directory_chain(destination));
  ArchiveSource source{std::move(archive_file)};
  source.size = TRY(source.file.size());
  // ArchiveSource starts counting at 0, so the file position has to match before libzip's first
  // read.
  TRY_VOID(source.file.seek_to_start());
  zip_error_init(&source.error);
  // Destruction runs in reverse: the archive goes first, while its callbacks can still use
  // `source`, then the error, then the file.
  const std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> source_error(&source.error, zip_error_fini);
  const Archive archive = TRY(open_archive(source));

  // With this count, only listed names and no repeats, a loop that reaches its end has met every
  // listed file once.
  if (zip_get_num_entries(archive.get(), 0) != static_cast<zip_int64_t>(std::size(update::installation_file_names)))
    return fail("unexpected ZIP entry count");
  std::set<std::string> seen;
  for (zip_uint64_t index = 0; index < std::size(update::installation_file_names); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0)
      return fail(zip_error_strerror(zip_get_error(archive.get())));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE)
      return fail(reader_message(ZIP_ER_NOPASSWD));
    // The stored bytes must be one of the five names exactly; a name that is not UTF-8 would decode (as code page
    // 437) to something outside ASCII, which none of them is.
    const char* stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    const std::string name = stored == nullptr ? std::string() : std::string(stored);
    if (!accepted_name(name))
      return fail("untrusted ZIP path");
    if (!seen.insert(name).second)
      return fail("duplicate ZIP path");
    if (!plain_file(archive.get(), index))
      return fail("unsupported ZIP entry type");
    // expand_entry copies whatever is not deflated as stored bytes, so other methods must be
    // stopped here.
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
      return fail("unsupported ZIP compression");
    const update::PayloadFile* declared = update::find_payload_file(artifact, name);
    if (declared == nullptr)
      return fail("ZIP file is not declared");
    // This is only the size the archive claims, compared before a file is created; extract_entry
    // counts the real bytes.
    if (stat.size != declared->size)
      return fail("ZIP expanded length mismatch");
    TRY_VOID(extract_entry(archive.get(), index, stat, *declared, destination / name));
  }
  return {};
}

} // namespace tessaline::updater
