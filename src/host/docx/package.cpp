#include "host/docx/package.h"

#include <zip.h>
#include <zlib.h>
#if SONAVEL_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/files.h"

namespace sonavel::docx {

namespace fs = std::filesystem;

// The archive's directory, read by this file (reading needs nothing of a
// zip library): each entry's place, sizes, method and checksum as the
// central directory gives them.
namespace {

struct ZipItem {
  std::uint16_t flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0, csize = 0, offset = 0;
};

}  // namespace

struct Package::Zip {
  std::vector<ZipItem> items;
};

namespace {

std::string label(const std::string& displayName) { return displayName.empty() ? std::string("文档") : "文档 " + displayName; }

[[noreturn]] void fail(const std::string& displayName, const std::string& what) {
  throw DocxError(label(displayName) + what);
}

std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

struct BadArchive {};

// The entries of the central directory, with their names; BadArchive when
// the end records or the directory do not hold together.
std::vector<std::pair<std::string, ZipItem>> readDirectory(std::string_view b, std::uint64_t maxEntries,
                                                                      bool& tooMany) {
  constexpr std::uint64_t k16 = 0xFFFF, k32 = 0xFFFFFFFF;
  const std::size_t n = b.size();
  if (n < 22) throw BadArchive{};
  // The end record: the last signature whose comment ends within the file.
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = n > 22 + 0xFFFF ? n - 22 - 0xFFFF : 0;
  for (std::size_t at = n - 22 + 1; at-- > lowest;) {
    if (b.compare(at, 4, "PK\x05\x06") == 0 && at + 22 + le(b, at + 20, 2) <= n) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) throw BadArchive{};
  if (le(b, end + 4, 2) != 0 || le(b, end + 6, 2) != 0) throw BadArchive{};  // archives of several disks
  std::uint64_t count = le(b, end + 10, 2), cdSize = le(b, end + 12, 4), cdStart = le(b, end + 16, 4);
  std::uint64_t cdEnd = end;
  if (count == k16 || cdSize == k32 || cdStart == k32) {
    // The zip64 end record, through its locator just before the end record.
    if (end < 20 || b.compare(end - 20, 4, "PK\x06\x07") != 0) throw BadArchive{};
    const std::uint64_t at = le(b, end - 20 + 8, 8);
    if (at > n || n - at < 56 || b.compare(static_cast<std::size_t>(at), 4, "PK\x06\x06") != 0) throw BadArchive{};
    const auto z = static_cast<std::size_t>(at);
    count = le(b, z + 32, 8);
    cdSize = le(b, z + 40, 8);
    cdStart = le(b, z + 48, 8);
    cdEnd = at;
  }
  if (cdStart > cdEnd || cdSize > cdEnd - cdStart) throw BadArchive{};
  if (count > maxEntries) {
    tooMany = true;
    return {};
  }
  std::vector<std::pair<std::string, ZipItem>> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, cdSize / 46)));
  std::size_t at = static_cast<std::size_t>(cdStart);
  const auto cdLimit = static_cast<std::size_t>(cdStart + cdSize);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (cdLimit - at < 46 || b.compare(at, 4, "PK\x01\x02") != 0) throw BadArchive{};
    ZipItem e;
    e.flags = static_cast<std::uint16_t>(le(b, at + 8, 2));
    e.method = static_cast<std::uint16_t>(le(b, at + 10, 2));
    e.time = static_cast<std::uint16_t>(le(b, at + 12, 2));
    e.date = static_cast<std::uint16_t>(le(b, at + 14, 2));
    e.crc = static_cast<std::uint32_t>(le(b, at + 16, 4));
    e.csize = le(b, at + 20, 4);
    e.size = le(b, at + 24, 4);
    const std::size_t nameLen = le(b, at + 28, 2), extraLen = le(b, at + 30, 2), commentLen = le(b, at + 32, 2);
    e.offset = le(b, at + 42, 4);
    if (cdLimit - at - 46 < nameLen + extraLen + commentLen) throw BadArchive{};
    std::string name(b.substr(at + 46, nameLen));
    // The zip64 sizes and offset, for those fields that say they are there.
    for (std::size_t x = at + 46 + nameLen, xEnd = x + extraLen; xEnd - x >= 4;) {
      const std::uint64_t id = le(b, x, 2), len = le(b, x + 2, 2);
      if (len > xEnd - x - 4) break;
      if (id == 1) {
        std::size_t f = x + 4;
        const std::size_t fEnd = f + static_cast<std::size_t>(len);
        for (std::uint64_t* v : {&e.size, &e.csize, &e.offset}) {
          if (*v != k32) continue;
          if (fEnd - f < 8) throw BadArchive{};
          *v = le(b, f, 8);
          f += 8;
        }
      }
      x += 4 + static_cast<std::size_t>(len);
    }
    out.emplace_back(std::move(name), e);
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

// Where an entry's data starts, after its local header; nothing when the
// header is not there.
std::optional<std::size_t> dataStart(std::string_view b, const ZipItem& e) {
  if (e.offset > b.size() || b.size() - e.offset < 30) return std::nullopt;
  const auto at = static_cast<std::size_t>(e.offset);
  if (b.compare(at, 4, "PK\x03\x04") != 0) return std::nullopt;
  const std::uint64_t start = e.offset + 30 + le(b, at + 26, 2) + le(b, at + 28, 2);
  if (start > b.size() || b.size() - start < e.csize) return std::nullopt;
  return static_cast<std::size_t>(start);
}

}  // namespace

Package::Package() = default;
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::open(const fs::path& file, PackageLimits limits) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) throw DocxError("无法读取文档 " + platform::displayPath(file) + "：" + ec.message());
  if (size > limits.fileBytes) throw DocxError("文档 " + platform::displayPath(file) + " 过大，已拒绝");
  auto bytes = platform::readFile(file);
  if (!bytes) throw DocxError("无法读取文档 " + platform::displayPath(file));
  return fromBytes(std::move(*bytes), platform::displayPath(file), limits);
}

Package Package::fromBytes(std::string bytes, std::string displayName, PackageLimits limits) {
  Package p;
  p.bytes_ = std::move(bytes);
  p.displayName_ = std::move(displayName);
  p.limits_ = limits;
  if (p.bytes_.size() > limits.fileBytes) fail(p.displayName_, " 过大，已拒绝");
  if (p.bytes_.size() < 22) fail(p.displayName_, " 不是有效的 .docx 文件（不是 zip 包）");
  p.zip_ = std::make_unique<Zip>();
  bool tooMany = false;
  std::vector<std::pair<std::string, ZipItem>> entries;
  try {
    entries = readDirectory(p.bytes_, limits.entries, tooMany);
  } catch (const BadArchive&) {
    fail(p.displayName_, " 不是有效的 .docx 文件（无法作为 zip 包打开）");
  }
  if (tooMany) fail(p.displayName_, " 的条目过多，已拒绝");
  p.zip_->items.reserve(entries.size());
  for (auto& [name, item] : entries) {
    if (p.index_.count(name)) fail(p.displayName_, " 含有重名的部件 " + name);
    p.index_.emplace(name, static_cast<std::int64_t>(p.names_.size()));
    p.names_.push_back(std::move(name));
    p.zip_->items.push_back(item);
  }
  return p;
}

bool Package::has(std::string_view name) const {
  return replaced_.count(name) || pieces_.count(name) || streams_.count(name) || index_.count(name);
}

bool Package::replaced(std::string_view name) const {
  return replaced_.count(name) > 0 || pieces_.count(name) > 0 || streams_.count(name) > 0;
}

const std::string& Package::part(std::string_view name) const {
  if (auto r = replaced_.find(name); r != replaced_.end()) return r->second;
  if (auto p = pieces_.find(name); p != pieces_.end()) {
    std::string joined;
    for (const std::string& piece : p->second) joined += piece;
    return cache_[std::string(name)] = std::move(joined);
  }
  if (auto c = cache_.find(name); c != cache_.end()) return c->second;
  if (auto p = streams_.find(name); p != streams_.end()) {
    std::string joined;
    p->second([&joined](std::string_view bytes) { joined += bytes; });
    return cache_.emplace(std::string(name), std::move(joined)).first->second;
  }
  std::string out;
  inflate(name, nullptr, &out);
  return cache_.emplace(std::string(name), std::move(out)).first->second;
}

std::string Package::takePart(std::string_view name) const {
  if (replaced(name) || cache_.count(name)) return part(name);
  std::string out;
  inflate(name, nullptr, &out);
  return out;
}

void Package::readPart(std::string_view name, const std::function<void(std::string_view)>& piece) const {
  if (auto p = streams_.find(name); p != streams_.end() && !cache_.count(name)) {
    p->second(piece);
    return;
  }
  if (replaced(name) || cache_.count(name)) {
    piece(part(name));
    return;
  }
  inflate(name, piece, nullptr);
}

void Package::inflate(std::string_view name, const std::function<void(std::string_view)>& piece,
                      std::string* into) const {
  auto it = index_.find(name);
  if (it == index_.end()) fail(displayName_, " 缺少部件 " + std::string(name));
  const std::string partName(name);
  const ZipItem& e = zip_->items[static_cast<std::size_t>(it->second)];
  if (e.size > limits_.partBytes) fail(displayName_, " 的部件 " + partName + " 解压后过大，已拒绝");
  // (A compressed size of all ones, from a zip64 field, would make the
  // divisor wrap to zero; its data cannot be within the file anyway.)
  if (e.size > (1u << 20) && e.csize != UINT64_MAX && e.size / (e.csize + 1) > limits_.ratio)
    fail(displayName_, " 的部件 " + partName + " 压缩比异常（疑似 zip 炸弹），已拒绝");
  // Stored or deflated, not encrypted, its data within the file.
  const bool readable = (e.flags & 1) == 0 && (e.method == 0 || e.method == 8);
  const std::optional<std::size_t> start = readable ? dataStart(bytes_, e) : std::nullopt;
  if (!start) fail(displayName_, " 的部件 " + partName + " 无法解压（加密或不支持的压缩方式）");
  const std::string_view data(bytes_.data() + *start, static_cast<std::size_t>(e.csize));
  auto damaged = [&] { fail(displayName_, " 的部件 " + partName + " 已损坏（解压失败）"); };
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  // What comes out, checked against the caps (the sizes in the directory
  // may lie: what really comes out counts) and summed into the checksum
  // while it is in the cache.
  auto came = [&](const char* bytes, std::size_t n) {
    if (size + n > limits_.partBytes || inflated_ + size + n > limits_.totalBytes)
      fail(displayName_, " 的部件 " + partName + " 解压后过大，已拒绝");
    size += n;
#if SONAVEL_HAVE_ISAL
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes), n);
#else
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(n)));
#endif
    if (!into) piece(std::string_view(bytes, n));
  };
  constexpr std::size_t kBlock = 1 << 16, kSlice = 1 << 18;
  if (e.method == 0) {
    if (into) into->reserve(into->size() + data.size());
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
      const std::string_view chunk = data.substr(at, kBlock);
      if (into) into->append(chunk);
      came(chunk.data(), chunk.size());
    }
  } else {
#if SONAVEL_HAVE_ISAL
    // ISA-L's inflate, several times zlib's speed.
    auto z = std::make_unique<inflate_state>();
    isal_inflate_init(z.get());
    z->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
    z->avail_in = static_cast<std::uint32_t>(data.size());
    auto step = [&](char* out, std::size_t room) {
      z->next_out = reinterpret_cast<std::uint8_t*>(out);
      z->avail_out = static_cast<std::uint32_t>(room);
      const int r = isal_inflate(z.get());
      const std::size_t got = room - z->avail_out;
      // A damaged block, or no progress with room to write: the data ends too soon.
      if (r < 0 || (got == 0 && z->avail_in == 0 && z->block_state != ISAL_BLOCK_FINISH)) damaged();
      return std::pair{got, z->block_state == ISAL_BLOCK_FINISH};
    };
#else
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) damaged();
    std::unique_ptr<z_stream, int (*)(z_stream*)> stream(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    auto step = [&](char* out, std::size_t room) {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = static_cast<uInt>(room);
      const int r = ::inflate(&z, Z_NO_FLUSH);
      // No progress with room to write: the data ends too soon.
      if (r != Z_OK && r != Z_STREAM_END) damaged();
      return std::pair{room - z.avail_out, r == Z_STREAM_END};
    };
#endif
    // Into a string: sized once from the directory (a lying size only
    // costs a regrowth), inflated in place at its end, a slice at a time.
    // What goes beyond the room reserved (the end, or a size that lied)
    // comes through a block of its own and is appended.
    std::vector<char> buf(kBlock);
    if (into) into->reserve(into->size() + static_cast<std::size_t>(e.size));
    for (bool done = false; !done;) {
      const std::size_t at = into ? into->size() : 0;
      const bool inPlace = into && into->capacity() > at;
      const std::size_t room = inPlace ? std::min(kSlice, into->capacity() - at) : kBlock;
      if (inPlace) into->resize(at + room);
      char* out = inPlace ? into->data() + at : buf.data();
      const auto [got, end] = step(out, room);
      done = end;
      if (inPlace) into->resize(at + got);
      else if (into) into->append(out, got);
      came(into ? into->data() + at : out, got);
    }
  }
  if (size != e.size || crc != e.crc) damaged();
  inflated_ += size;
}

std::optional<std::string> Package::partIfPresent(std::string_view name) const {
  if (!has(name)) return std::nullopt;
  return part(name);
}

void Package::setPartStream(std::string_view name, Producer produce) {
  replaced_.erase(std::string(name));
  pieces_.erase(std::string(name));
  cache_.erase(std::string(name));
  streams_[std::string(name)] = std::move(produce);
}

void Package::setPartPieces(std::string_view name, std::vector<std::string> pieces) {
  streams_.erase(std::string(name));
  replaced_.erase(std::string(name));
  cache_.erase(std::string(name));
  pieces_[std::string(name)] = std::move(pieces);
}

void Package::setPart(std::string_view name, std::string bytes) {
  pieces_.erase(std::string(name));
  streams_.erase(std::string(name));
  auto it = replaced_.find(name);
  if (it != replaced_.end()) it->second = std::move(bytes);
  else replaced_.emplace(std::string(name), std::move(bytes));
  cache_.erase(std::string(name));
}

namespace {

constexpr std::uint32_t k32 = 0xFFFFFFFFu;

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v & k32));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// A time as the archive's DOS date and time (local time, two seconds).
// An entry's DOS time as the time it stands for, in local time (the fields
// taken as they are, out-of-range ones normalised by mktime), so that a
// copied entry's time is written again as dosTime gives it.
std::time_t dosToTime(std::uint16_t time, std::uint16_t date) {
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_year = ((date >> 9) & 127) + 1980 - 1900;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = (time >> 11) & 31;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time << 1) & 62;
  return std::mktime(&tm);
}

std::pair<std::uint16_t, std::uint16_t> dosTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return {0, (1 << 5) | 1};  // 1980-01-01
  auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  auto date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

struct Entry {
  std::string name;
  std::uint16_t method = 8;
  std::uint16_t time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0, csize = 0, offset = 0;
};

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The local header of an entry; sizes that do not fit 32 bits go into a
// zip64 field (both of them, as the format wants in a local header).
std::string localHeader(const Entry& e) {
  const bool big = e.size >= k32 || e.csize >= k32;
  std::string h;
  put32(h, 0x04034b50);
  put16(h, big ? 45 : 20);
  put16(h, ascii(e.name) ? 0 : 1u << 11);  // bit 11: the name is UTF-8
  put16(h, e.method);
  put16(h, e.time);
  put16(h, e.date);
  put32(h, e.crc);
  put32(h, big ? k32 : static_cast<std::uint32_t>(e.csize));
  put32(h, big ? k32 : static_cast<std::uint32_t>(e.size));
  put16(h, static_cast<std::uint32_t>(e.name.size()));
  put16(h, big ? 20 : 0);
  h += e.name;
  if (big) {
    put16(h, 1);
    put16(h, 16);
    put64(h, e.size);
    put64(h, e.csize);
  }
  return h;
}

}  // namespace

// Where the archive goes: bytes appended in order, and a local header
// written again in place once its entry's sizes are known.
struct Package::Out {
  virtual ~Out() = default;
  virtual void append(std::string_view bytes) = 0;
  virtual void patch(std::uint64_t at, std::string_view bytes) = 0;
  std::uint64_t offset = 0;
};

namespace {

struct StringOut : Package::Out {
  std::string bytes;
  void append(std::string_view b) override {
    bytes += b;
    offset += b.size();
  }
  void patch(std::uint64_t at, std::string_view b) override { bytes.replace(static_cast<std::size_t>(at), b.size(), b); }
};

// A file written through a buffer of a megabyte; a failed write throws the
// system's reason.
struct WriteFailure {
  int err;
};

struct FileOut : Package::Out {
  int fd = -1;
  std::string buffer;
  std::uint64_t flushed = 0;  // bytes of the file before `buffer`
  explicit FileOut(int f) : fd(f) { buffer.reserve(1u << 20); }
  void flush() {
    put(buffer);
    buffer.clear();
  }
  void put(std::string_view b) {
    if (!platform::writeAll(fd, b)) throw WriteFailure{errno};
    // The disk may start on what is written while the rest is made: the
    // fsync at the end then has less to wait for. (A hint: its failure
    // changes nothing.)
    (void)::sync_file_range(fd, static_cast<off_t>(flushed), static_cast<off_t>(b.size()), SYNC_FILE_RANGE_WRITE);
    flushed += b.size();
  }
  void append(std::string_view b) override {
    if (buffer.size() + b.size() > (1u << 20)) flush();
    if (b.size() >= (1u << 20)) {
      put(b);
    } else {
      buffer += b;
    }
    offset += b.size();
  }
  void patch(std::uint64_t at, std::string_view b) override {
    if (at >= flushed) {
      buffer.replace(static_cast<std::size_t>(at - flushed), b.size(), b);
      return;
    }
    flush();
    for (std::size_t done = 0; done < b.size();) {
      ssize_t n = ::pwrite(fd, b.data() + done, b.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw WriteFailure{n < 0 ? errno : EIO};
      done += static_cast<std::size_t>(n);
    }
  }
};

// Raw deflate of a part's bytes as they come, in chunks of a quarter
// megabyte compressed by several threads: each chunk but the last ends on
// a byte boundary (sync flush), so the outputs joined are one valid
// stream; the CRCs combine. At most a few chunks are in flight: the one
// being filled waits for the oldest to be written out. Chunks are used
// again once written, so their pages are touched once.
class StreamDeflater {
 public:
  static constexpr std::size_t kChunk = 1u << 18;
  // Room for a chunk of kChunk bytes deflated (incompressible data grows a
  // little).
  static constexpr std::size_t kOutRoom = kChunk + kChunk / 4 + 1024;

  StreamDeflater(Package::Out& out, int level) : out_(out), level_(level) {}
  StreamDeflater(const StreamDeflater&) = delete;
  StreamDeflater& operator=(const StreamDeflater&) = delete;
  ~StreamDeflater() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : pool_) t.join();
  }

  void add(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!filling_) filling_ = newChunk();
      const std::size_t n = std::min(bytes.size(), kChunk - filling_->size);
      filling_->in.append(bytes.data(), n);
      filling_->size += n;
      bytes.remove_prefix(n);
      if (filling_->size >= kChunk) submit(false);
    }
  }

  // The same for bytes the deflater may keep: a long piece joins its chunk
  // as it is, not copied (a short one is).
  void give(std::string&& bytes) {
    if (bytes.size() < kKept) {
      add(bytes);
      return;
    }
    if (!filling_) filling_ = newChunk();
    filling_->size += bytes.size();
    filling_->kept.emplace_back(filling_->in.size(), std::move(bytes));
    if (filling_->size >= kChunk) submit(false);
  }

  // Ends the stream; gives (crc, size) of what was added.
  std::pair<std::uint32_t, std::uint64_t> finish() {
    if (!filling_) filling_ = newChunk();
    submit(true);
    while (!flight_.empty()) emitFront();
    return {crc_, size_};
  }

 private:
  static constexpr std::size_t kKept = 4096;

  // A chunk's bytes are those copied into `in`, with the kept pieces at
  // their places in it.
  struct Chunk {
    std::string in;
    std::vector<std::pair<std::size_t, std::string>> kept;  // (offset in `in`, bytes)
    std::size_t size = 0;                                     // of all its bytes
    std::unique_ptr<char[]> out{new char[kOutRoom]};  // not zero-filled: pages touched as written
    std::size_t outRoom = kOutRoom, outSize = 0;
    std::uint32_t crc = 0;
    bool last = false, done = false, ok = false;

    // Its bytes in one piece: `in` itself, else joined in `buffer` (by the
    // thread that deflates it, not the one that fills it).
    std::string_view joined(std::string& buffer) const {
      if (kept.empty()) return in;
      buffer.clear();
      std::size_t at = 0;
      for (const auto& [offset, bytes] : kept) {
        buffer.append(in, at, offset - at);
        buffer += bytes;
        at = offset;
      }
      buffer.append(in, at, std::string::npos);
      return buffer;
    }
    // Room for it deflated (incompressible data grows a little).
    void makeRoom() {
      const std::size_t need = size + size / 4 + 1024;
      if (need > outRoom) {
        out.reset(new char[need]);
        outRoom = need;
      }
    }
  };

  std::unique_ptr<Chunk> newChunk() {
    std::unique_ptr<Chunk> c;
    if (!spare_.empty()) {
      c = std::move(spare_.back());
      spare_.pop_back();
      c->in.clear();
      c->kept.clear();
      c->size = c->outSize = 0;
      c->last = c->done = c->ok = false;
    } else {
      c = std::make_unique<Chunk>();
      c->in.reserve(kChunk);
    }
    return c;
  }

  // A deflate stream of a thread's own, started again for each chunk. With
  // ISA-L (igzip) when the build has it: several times zlib's speed at its
  // fastest level, for a stream as small. The kept pieces are freed once
  // deflated, by the thread that deflated them.
#if SONAVEL_HAVE_ISAL
  struct Stream {
    isal_zstream zs{};
    std::unique_ptr<std::uint8_t[]> levelBuf{new std::uint8_t[ISAL_DEF_LVL1_DEFAULT]};
    std::string joined;
    bool ok = true;
    explicit Stream(int) {}
  };

  static void compress(Chunk& c, Stream& s) {
    const std::string_view bytes = c.joined(s.joined);
    c.makeRoom();
    auto* in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
    c.crc = crc32_gzip_refl(0, in, static_cast<std::uint64_t>(bytes.size()));
    isal_zstream& zs = s.zs;
    isal_deflate_init(&zs);
    zs.level = 1;
    zs.level_buf = s.levelBuf.get();
    zs.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    zs.end_of_stream = c.last ? 1 : 0;
    zs.flush = SYNC_FLUSH;
    zs.next_in = in;
    zs.avail_in = static_cast<std::uint32_t>(bytes.size());
    zs.next_out = reinterpret_cast<std::uint8_t*>(c.out.get());
    zs.avail_out = static_cast<std::uint32_t>(c.outRoom);
    const int r = isal_deflate(&zs);
    // Done when all input is taken and flushed out (the end written for the
    // last chunk); a full output buffer would mean the room was too small.
    c.ok = r == COMP_OK && zs.avail_in == 0 && zs.avail_out > 0 &&
           zs.internal_state.state == (c.last ? ZSTATE_END : ZSTATE_NEW_HDR);
    c.outSize = c.outRoom - zs.avail_out;
    c.kept.clear();
  }
#else
  struct Stream {
    z_stream zs{};
    std::string joined;
    bool ok = false;
    explicit Stream(int level) { ok = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Stream() {
      if (ok) deflateEnd(&zs);
    }
  };

  static void compress(Chunk& c, Stream& s) {
    const std::string_view bytes = c.joined(s.joined);
    c.makeRoom();
    c.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    z_stream& zs = s.zs;
    if (deflateReset(&zs) != Z_OK) return;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(c.out.get());
    zs.avail_out = static_cast<uInt>(c.outRoom);
    const int r = deflate(&zs, c.last ? Z_FINISH : Z_SYNC_FLUSH);
    c.ok = (c.last ? r == Z_STREAM_END : r == Z_OK) && zs.avail_in == 0;
    c.outSize = c.outRoom - zs.avail_out;
    c.kept.clear();
  }
#endif

  void submit(bool last) {
    std::unique_ptr<Chunk> c = std::move(filling_);
    c->last = last;
    size_ += c->size;
    if (pool_.empty() && last) {
      // A part of one chunk: no thread for it.
      Stream s(level_);
      if (s.ok) compress(*c, s);
      c->done = true;
      flight_.push_back(std::move(c));
      return;
    }
    if (pool_.empty()) {
      const std::size_t threads = saveThreads(8);
      for (std::size_t t = 0; t < threads; ++t) pool_.emplace_back([this] { work(); });
      limit_ = threads + 2;
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(c.get());
      flight_.push_back(std::move(c));
    }
    wake_.notify_one();
    // Write out what is done; wait for the oldest when too many are out.
    while (!flight_.empty() && (flight_.size() > limit_ || isDone(*flight_.front()))) emitFront();
  }

  bool isDone(const Chunk& c) {
    std::lock_guard lock(mutex_);
    return c.done;
  }

  void emitFront() {
    Chunk& c = *flight_.front();
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return c.done; });
    }
    if (!c.ok) throw DocxError("压缩失败");
    out_.append(std::string_view(c.out.get(), c.outSize));
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, c.crc, static_cast<z_off_t>(c.size)));
    spare_.push_back(std::move(flight_.front()));
    flight_.pop_front();
  }

  void work() {
    Stream s(level_);
    for (;;) {
      Chunk* c = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        c = queue_.front();
        queue_.pop_front();
      }
      if (s.ok) compress(*c, s);
      {
        std::lock_guard lock(mutex_);
        c->done = true;
      }
      done_.notify_all();
    }
  }

  Package::Out& out_;
  int level_;
  std::unique_ptr<Chunk> filling_;
  std::deque<std::unique_ptr<Chunk>> flight_;  // submitted, in order
  std::vector<std::unique_ptr<Chunk>> spare_;  // written, to be filled again
  std::deque<Chunk*> queue_;                   // waiting for a thread
  std::vector<std::thread> pool_;
  std::size_t limit_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t size_ = 0;
};

}  // namespace
void Package::write(Out& out) const {
  std::vector<Entry> entries;
  const auto now = dosTime(std::time(nullptr));
  const std::uint16_t nowTime = now.first, nowDate = now.second;
  auto begin = [&](const std::string& name) -> Entry& {
    Entry& e = entries.emplace_back();
    e.name = name;
    e.time = nowTime;
    e.date = nowDate;
    e.offset = out.offset;
    return e;
  };
  // A part in memory: deflated whole (level 1 for a large one: fast, at a
  // small cost in size).
  auto addBuffer = [&](const std::string& name, std::string_view data) {
    Entry& e = begin(name);
    z_stream zs{};
    if (deflateInit2(&zs, data.size() > (1u << 20) ? 1 : 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw DocxError("压缩失败");
    std::string packed(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    const int r = deflate(&zs, Z_FINISH);
    packed.resize(packed.size() - zs.avail_out);
    deflateEnd(&zs);
    if (r != Z_STREAM_END) throw DocxError("压缩失败");
    e.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    e.size = data.size();
    e.csize = packed.size();
    out.append(localHeader(e));
    out.append(packed);
  };
  // A part produced as it is written: its local header is written again
  // with the CRC and sizes at the end.
  auto addStream = [&](const std::string& name, const Producer& produce) {
    const std::size_t index = entries.size();
    begin(name);
    const std::string header = localHeader(entries[index]);
    out.append(header);
    const std::uint64_t start = out.offset;
    StreamDeflater deflater(out, 1);
    produce(Sink([&](std::string_view bytes) { deflater.add(bytes); },
                 [&](std::string&& bytes) { deflater.give(std::move(bytes)); }));
    const auto [crc, size] = deflater.finish();
    Entry& e = entries[index];
    e.crc = crc;
    e.size = size;
    e.csize = out.offset - start;
    // Its header has no room for zip64 sizes: a part of 4 GiB is refused.
    if (e.size >= k32 || e.csize >= k32) fail(displayName_, " 的部件 " + name + " 过大，无法保存");
    out.patch(e.offset, localHeader(e));
  };
  auto addPieces = [&](const std::string& name, const std::vector<std::string>& pieces) {
    addStream(name, [&](const Sink& sink) {
      for (const std::string& piece : pieces) sink(piece);
    });
  };
  // An untouched part: its compressed bytes as they are.
  auto copy = [&](std::size_t i, const std::string& name) {
    const ZipItem& item = zip_->items[i];
    const std::optional<std::size_t> from = (item.flags & 1) ? std::nullopt : dataStart(bytes_, item);
    if (!from) fail(displayName_, " 无法复制部件 " + name);
    Entry& e = begin(name);
    std::tie(e.time, e.date) = dosTime(dosToTime(item.time, item.date));
    e.method = item.method;
    e.crc = item.crc;
    e.size = item.size;
    e.csize = item.csize;
    out.append(localHeader(e));
    for (std::uint64_t at = 0; at < e.csize; at += 1 << 16)
      out.append(std::string_view(bytes_).substr(*from + static_cast<std::size_t>(at),
                                                 static_cast<std::size_t>(std::min<std::uint64_t>(1 << 16, e.csize - at))));
  };
  auto add = [&](const std::string& name) {
    if (auto r = replaced_.find(name); r != replaced_.end()) addBuffer(name, r->second);
    else if (auto p = pieces_.find(name); p != pieces_.end()) addPieces(name, p->second);
    else if (auto s = streams_.find(name); s != streams_.end()) addStream(name, s->second);
    else return false;
    return true;
  };
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (!add(names_[i])) copy(i, names_[i]);
  for (const auto& [name, data] : replaced_)
    if (!index_.count(name)) addBuffer(name, data);
  for (const auto& [name, parts] : pieces_)
    if (!index_.count(name)) addPieces(name, parts);
  for (const auto& [name, produce] : streams_)
    if (!index_.count(name)) addStream(name, produce);

  // The central directory, with zip64 fields and records where the sizes,
  // offsets or the count need them.
  const std::uint64_t cdStart = out.offset;
  std::string cd;
  for (const Entry& e : entries) {
    std::string extra;
    if (e.size >= k32) put64(extra, e.size);
    if (e.csize >= k32) put64(extra, e.csize);
    if (e.offset >= k32) put64(extra, e.offset);
    std::string h;
    put32(h, 0x02014b50);
    put16(h, (3u << 8) | (extra.empty() ? 20 : 45));  // made on Unix
    put16(h, extra.empty() ? 20 : 45);
    put16(h, ascii(e.name) ? 0 : 1u << 11);
    put16(h, e.method);
    put16(h, e.time);
    put16(h, e.date);
    put32(h, e.crc);
    put32(h, e.csize >= k32 ? k32 : static_cast<std::uint32_t>(e.csize));
    put32(h, e.size >= k32 ? k32 : static_cast<std::uint32_t>(e.size));
    put16(h, static_cast<std::uint32_t>(e.name.size()));
    put16(h, extra.empty() ? 0 : static_cast<std::uint32_t>(extra.size() + 4));
    put16(h, 0);  // comment
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, 0100644u << 16);
    put32(h, e.offset >= k32 ? k32 : static_cast<std::uint32_t>(e.offset));
    h += e.name;
    if (!extra.empty()) {
      put16(h, 1);
      put16(h, static_cast<std::uint32_t>(extra.size()));
      h += extra;
    }
    cd += h;
    if (cd.size() >= (1u << 20)) {
      out.append(cd);
      cd.clear();
    }
  }
  out.append(cd);
  const std::uint64_t cdSize = out.offset - cdStart;
  const bool zip64 = entries.size() >= 0xFFFF || cdStart >= k32 || cdSize >= k32;
  std::string end;
  if (zip64) {
    const std::uint64_t record = out.offset;
    put32(end, 0x06064b50);
    put64(end, 44);
    put16(end, (3u << 8) | 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, entries.size());
    put64(end, entries.size());
    put64(end, cdSize);
    put64(end, cdStart);
    put32(end, 0x07064b50);  // the locator
    put32(end, 0);
    put64(end, record);
    put32(end, 1);
  }
  const std::uint32_t count = zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size());
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, count);
  put16(end, count);
  put32(end, zip64 ? k32 : static_cast<std::uint32_t>(cdSize));
  put32(end, zip64 ? k32 : static_cast<std::uint32_t>(cdStart));
  put16(end, 0);
  out.append(end);
}

std::string Package::saveToBytes() const {
  StringOut out;
  try {
    write(out);
  } catch (const WriteFailure&) {
    fail(displayName_, " 写入失败");
  }
  return std::move(out.bytes);
}

void Package::save(const fs::path& file) const {
  auto refuse = [&](int err) {
    const std::string fileMessage = "无法写入文件 " + platform::displayPath(file) + "：" + platform::errnoReason(err);
    throw DocxFileError("无法保存文档 " + platform::displayPath(file) + "：" + fileMessage, fileMessage);
  };
  std::error_code ec;
  if (fs::path dir = file.parent_path(); !dir.empty()) fs::create_directories(dir, ec);
  // The temporary file is named as the other atomic writers name theirs,
  // so one a killed process left is cleaned like theirs.
  std::random_device rd;
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd() & 0xFFFFFF);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) refuse(errno);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);  // keep the target's permissions
  auto discard = [&] {
    ::close(fd);
    ::unlink(tmp.c_str());
  };
  try {
    FileOut out(fd);
    write(out);
    out.flush();
  } catch (const WriteFailure& e) {
    discard();
    refuse(e.err);
  } catch (...) {
    discard();
    throw;
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    discard();
    refuse(err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    refuse(err);
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    refuse(err);
  }
}

Package Package::fromParts(const std::vector<std::pair<std::string, std::string>>& parts, std::string displayName) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(target);
  zip_t* out = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  zip_error_fini(&err);
  if (!out) {
    zip_source_free(target);
    throw DocxError("无法创建新文档");
  }
  for (const auto& [name, data] : parts) {
    zip_source_t* s = zip_source_buffer(out, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (s) zip_source_free(s);
      zip_discard(out);
      zip_source_free(target);
      throw DocxError("无法创建新文档");
    }
    zip_set_file_compression(out, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
  }
  std::string bytes;
  zip_stat_t st;
  if (zip_close(out) == 0 && zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
    bytes.resize(static_cast<std::size_t>(st.size));
    zip_int64_t got = zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) bytes.clear();
  } else {
    zip_discard(out);
  }
  zip_source_free(target);
  if (bytes.empty()) throw DocxError("无法创建新文档");
  return fromBytes(std::move(bytes), std::move(displayName));
}

std::string partFolder(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

std::string relsNameOf(std::string_view name) {
  auto slash = name.rfind('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  return folder + "_rels/" + base + ".rels";
}

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  std::string path;
  if (!target.empty() && target.front() == '/') path = std::string(target.substr(1));
  else path = partFolder(sourcePart) + std::string(target);
  // Normalise "." and ".." segments.
  std::vector<std::string> segs;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
  return out;
}

std::size_t saveThreads(std::size_t tasks) {
  return std::max<std::size_t>(1, std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, tasks}));
}

}  // namespace sonavel::docx
