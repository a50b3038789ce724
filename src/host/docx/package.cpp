#include "host/docx/package.h"

#include <zip.h>
#include <zlib.h>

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

struct Package::Zip {
  zip_source_t* source = nullptr;
  zip_t* archive = nullptr;
  ~Zip() {
    if (archive) zip_discard(archive);
    else if (source) zip_source_free(source);
  }
};

namespace {

std::string label(const std::string& displayName) { return displayName.empty() ? std::string("文档") : "文档 " + displayName; }

[[noreturn]] void fail(const std::string& displayName, const std::string& what) {
  throw DocxError(label(displayName) + what);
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
  zip_error_t err;
  zip_error_init(&err);
  p.zip_->source = zip_source_buffer_create(p.bytes_.data(), p.bytes_.size(), 0, &err);
  if (!p.zip_->source) {
    zip_error_fini(&err);
    fail(p.displayName_, " 无法读取");
  }
  p.zip_->archive = zip_open_from_source(p.zip_->source, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!p.zip_->archive) fail(p.displayName_, " 不是有效的 .docx 文件（无法作为 zip 包打开）");
  zip_int64_t n = zip_get_num_entries(p.zip_->archive, 0);
  if (n < 0 || static_cast<std::uint64_t>(n) > limits.entries) fail(p.displayName_, " 的条目过多，已拒绝");
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(p.zip_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) fail(p.displayName_, " 的 zip 目录已损坏");
    if (p.index_.count(name)) fail(p.displayName_, " 含有重名的部件 " + std::string(name));
    p.names_.emplace_back(name);
    p.index_.emplace(name, i);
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
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_->archive, static_cast<zip_uint64_t>(it->second), 0, &st) != 0)
    fail(displayName_, " 的部件 " + partName + " 已损坏");
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limits_.partBytes)
    fail(displayName_, " 的部件 " + partName + " 解压后过大，已拒绝");
  if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && st.size > (1u << 20) &&
      st.size / (st.comp_size + 1) > limits_.ratio)
    fail(displayName_, " 的部件 " + partName + " 压缩比异常（疑似 zip 炸弹），已拒绝");
  zip_file_t* f = zip_fopen_index(zip_->archive, static_cast<zip_uint64_t>(it->second), 0);
  if (!f) fail(displayName_, " 的部件 " + partName + " 无法解压（加密或不支持的压缩方式）");
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(f, zip_fclose);
  constexpr std::size_t kBlock = 1 << 16;
  // Into a string: sized once from the directory (a lying size only costs
  // a regrowth), each block inflated in place at its end.
  std::vector<char> buf;
  if (into) {
    if (st.valid & ZIP_STAT_SIZE) into->reserve(into->size() + static_cast<std::size_t>(st.size));
  } else {
    buf.resize(kBlock);
  }
  std::uint64_t size = 0;
  char past[4096];  // what comes after the reserved room: the end, or a size that lied
  for (;;) {
    zip_int64_t got;
    if (!into) {
      got = zip_fread(f, buf.data(), kBlock);
    } else if (const std::size_t at = into->size(), room = std::min(kBlock, into->capacity() - at); room > 0) {
      into->resize(at + room);
      got = zip_fread(f, into->data() + at, room);
      into->resize(at + static_cast<std::size_t>(std::max<zip_int64_t>(got, 0)));
    } else {
      got = zip_fread(f, past, sizeof past);
      if (got > 0) into->append(past, static_cast<std::size_t>(got));
    }
    if (got < 0) fail(displayName_, " 的部件 " + partName + " 已损坏（解压失败）");
    if (got == 0) break;
    // The sizes in the directory may lie: count what really comes out.
    if (size + static_cast<std::size_t>(got) > limits_.partBytes ||
        inflated_ + size + static_cast<std::size_t>(got) > limits_.totalBytes)
      fail(displayName_, " 的部件 " + partName + " 解压后过大，已拒绝");
    size += static_cast<std::size_t>(got);
    if (!into) piece(std::string_view(buf.data(), static_cast<std::size_t>(got)));
  }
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
    if (!platform::writeAll(fd, buffer)) throw WriteFailure{errno};
    flushed += buffer.size();
    buffer.clear();
  }
  void append(std::string_view b) override {
    if (buffer.size() + b.size() > (1u << 20)) flush();
    if (b.size() >= (1u << 20)) {
      if (!platform::writeAll(fd, b)) throw WriteFailure{errno};
      flushed += b.size();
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
  // Room for a chunk deflated (incompressible data grows a little).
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
      const std::size_t n = std::min(bytes.size(), kChunk - filling_->in.size());
      filling_->in.append(bytes.data(), n);
      bytes.remove_prefix(n);
      if (filling_->in.size() == kChunk) submit(false);
    }
  }

  // Ends the stream; gives (crc, size) of what was added.
  std::pair<std::uint32_t, std::uint64_t> finish() {
    if (!filling_) filling_ = newChunk();
    submit(true);
    while (!flight_.empty()) emitFront();
    return {crc_, size_};
  }

 private:
  struct Chunk {
    std::string in;
    std::unique_ptr<char[]> out{new char[kOutRoom]};  // not zero-filled: pages touched as written
    std::size_t outSize = 0;
    std::uint32_t crc = 0;
    bool last = false, done = false, ok = false;
  };

  std::unique_ptr<Chunk> newChunk() {
    std::unique_ptr<Chunk> c;
    if (!spare_.empty()) {
      c = std::move(spare_.back());
      spare_.pop_back();
      c->in.clear();
      c->outSize = 0;
      c->last = c->done = c->ok = false;
    } else {
      c = std::make_unique<Chunk>();
      c->in.reserve(kChunk);
    }
    return c;
  }

  // With a stream of the thread's own, reset for each chunk.
  void compress(Chunk& c, z_stream& zs) const {
    c.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(c.in.data()), static_cast<uInt>(c.in.size())));
    if (deflateReset(&zs) != Z_OK) return;
    zs.next_in = reinterpret_cast<Bytef*>(c.in.data());
    zs.avail_in = static_cast<uInt>(c.in.size());
    zs.next_out = reinterpret_cast<Bytef*>(c.out.get());
    zs.avail_out = static_cast<uInt>(kOutRoom);
    const int r = deflate(&zs, c.last ? Z_FINISH : Z_SYNC_FLUSH);
    c.ok = (c.last ? r == Z_STREAM_END : r == Z_OK) && zs.avail_in == 0;
    c.outSize = kOutRoom - zs.avail_out;
  }

  struct Stream {
    z_stream zs{};
    bool ok = false;
    explicit Stream(int level) { ok = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Stream() {
      if (ok) deflateEnd(&zs);
    }
  };

  void submit(bool last) {
    std::unique_ptr<Chunk> c = std::move(filling_);
    c->last = last;
    size_ += c->in.size();
    if (pool_.empty() && last) {
      // A part of one chunk: no thread for it.
      Stream s(level_);
      if (s.ok) compress(*c, s.zs);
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
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, c.crc, static_cast<z_off_t>(c.in.size())));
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
      if (s.ok) compress(*c, s.zs);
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
  const auto [nowTime, nowDate] = dosTime(std::time(nullptr));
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
    produce([&](std::string_view bytes) { deflater.add(bytes); });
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
  auto copy = [&](zip_uint64_t i, const std::string& name) {
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(zip_->archive, i, 0, &st) != 0 || (st.valid & need) != need ||
        ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE))
      fail(displayName_, " 无法复制部件 " + name);
    zip_file_t* f = zip_fopen_index(zip_->archive, i, ZIP_FL_COMPRESSED);
    if (!f) fail(displayName_, " 无法复制部件 " + name);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(f, zip_fclose);
    Entry& e = begin(name);
    if (st.valid & ZIP_STAT_MTIME) std::tie(e.time, e.date) = dosTime(st.mtime);
    e.method = static_cast<std::uint16_t>(st.comp_method);
    e.crc = st.crc;
    e.size = st.size;
    e.csize = st.comp_size;
    out.append(localHeader(e));
    std::string buf(1 << 16, '\0');
    std::uint64_t copied = 0;
    for (zip_int64_t got; (got = zip_fread(f, buf.data(), buf.size())) != 0;) {
      if (got < 0) fail(displayName_, " 无法复制部件 " + name);
      out.append(std::string_view(buf.data(), static_cast<std::size_t>(got)));
      copied += static_cast<std::uint64_t>(got);
    }
    if (copied != e.csize) fail(displayName_, " 无法复制部件 " + name);
  };
  auto add = [&](const std::string& name) {
    if (auto r = replaced_.find(name); r != replaced_.end()) addBuffer(name, r->second);
    else if (auto p = pieces_.find(name); p != pieces_.end()) addPieces(name, p->second);
    else if (auto s = streams_.find(name); s != streams_.end()) addStream(name, s->second);
    else return false;
    return true;
  };
  for (zip_uint64_t i = 0; i < names_.size(); ++i)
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
