#include "host/docx/package.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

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
  return replaced_.count(name) || pieces_.count(name) || index_.count(name);
}

bool Package::replaced(std::string_view name) const { return replaced_.count(name) > 0 || pieces_.count(name) > 0; }

const std::string& Package::part(std::string_view name) const {
  if (auto r = replaced_.find(name); r != replaced_.end()) return r->second;
  if (auto p = pieces_.find(name); p != pieces_.end()) {
    std::string joined;
    for (const std::string& piece : p->second) joined += piece;
    return cache_[std::string(name)] = std::move(joined);
  }
  if (auto c = cache_.find(name); c != cache_.end()) return c->second;
  std::string out;
  inflate(name, [&out](std::string_view piece) { out += piece; }, &out);
  return cache_.emplace(std::string(name), std::move(out)).first->second;
}

std::string Package::takePart(std::string_view name) const {
  if (replaced_.count(name) || pieces_.count(name) || cache_.count(name)) return part(name);
  std::string out;
  inflate(name, [&out](std::string_view piece) { out += piece; }, &out);
  return out;
}

void Package::readPart(std::string_view name, const std::function<void(std::string_view)>& piece) const {
  if (replaced_.count(name) || pieces_.count(name) || cache_.count(name)) {
    piece(part(name));
    return;
  }
  inflate(name, piece, nullptr);
}

void Package::inflate(std::string_view name, const std::function<void(std::string_view)>& piece,
                      std::string* reserve) const {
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
  if (reserve && (st.valid & ZIP_STAT_SIZE)) reserve->reserve(static_cast<std::size_t>(st.size));
  std::vector<char> buf(1 << 16);
  std::uint64_t size = 0;
  for (;;) {
    zip_int64_t got = zip_fread(f, buf.data(), buf.size());
    if (got < 0) fail(displayName_, " 的部件 " + partName + " 已损坏（解压失败）");
    if (got == 0) break;
    // The sizes in the directory may lie: count what really comes out.
    if (size + static_cast<std::size_t>(got) > limits_.partBytes ||
        inflated_ + size + static_cast<std::size_t>(got) > limits_.totalBytes)
      fail(displayName_, " 的部件 " + partName + " 解压后过大，已拒绝");
    size += static_cast<std::size_t>(got);
    piece(std::string_view(buf.data(), static_cast<std::size_t>(got)));
  }
  inflated_ += size;
}

std::optional<std::string> Package::partIfPresent(std::string_view name) const {
  if (!has(name)) return std::nullopt;
  return part(name);
}

void Package::setPartPieces(std::string_view name, std::vector<std::string> pieces) {
  replaced_.erase(std::string(name));
  cache_.erase(std::string(name));
  pieces_[std::string(name)] = std::move(pieces);
}

void Package::setPart(std::string_view name, std::string bytes) {
  pieces_.erase(std::string(name));
  auto it = replaced_.find(name);
  if (it != replaced_.end()) it->second = std::move(bytes);
  else replaced_.emplace(std::string(name), std::move(bytes));
  cache_.erase(std::string(name));
}

namespace {

// A part deflated beforehand, handed to libzip as compressed data.
struct Deflated {
  std::string data;
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  zip_uint64_t offset = 0;
  zip_error_t error;
};

// Raw deflate of the pieces, in chunks of about 1 MiB compressed by several
// threads: each chunk but the last ends on a byte boundary (sync flush), so
// the outputs joined are one valid stream; the CRCs combine.
Deflated deflatePieces(const std::vector<std::string>& pieces) {
  constexpr std::size_t kChunk = 1u << 20;
  std::vector<std::string_view> views;
  for (const std::string& p : pieces)
    for (std::size_t at = 0; at < p.size(); at += kChunk) views.push_back(std::string_view(p).substr(at, kChunk));
  std::vector<std::pair<std::size_t, std::size_t>> groups;  // [first, last) of views
  for (std::size_t k = 0, size = 0, first = 0; k < views.size(); ++k) {
    size += views[k].size();
    if (size >= kChunk || k + 1 == views.size()) {
      groups.emplace_back(first, k + 1);
      first = k + 1;
      size = 0;
    }
  }
  if (groups.empty()) groups.emplace_back(0, 0);
  struct Out {
    std::string data;
    zip_uint32_t crc = 0;
    zip_uint64_t size = 0;
    bool ok = false;
  };
  std::vector<Out> outs(groups.size());
  auto work = [&](std::size_t g) {
    Out& o = outs[g];
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    o.crc = static_cast<zip_uint32_t>(crc32(0, nullptr, 0));
    bool last = g + 1 == groups.size();
    char buf[1 << 16];
    auto pump = [&](int flush) {
      do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        int r = deflate(&zs, flush);
        if (r == Z_STREAM_ERROR) return false;
        o.data.append(buf, sizeof buf - zs.avail_out);
      } while (zs.avail_out == 0);
      return true;
    };
    bool ok = true;
    for (std::size_t k = groups[g].first; ok && k < groups[g].second; ++k) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(views[k].data()));
      zs.avail_in = static_cast<uInt>(views[k].size());
      o.crc = static_cast<zip_uint32_t>(crc32(o.crc, zs.next_in, zs.avail_in));
      o.size += views[k].size();
      ok = pump(Z_NO_FLUSH);
    }
    ok = ok && pump(last ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&zs);
    o.ok = ok;
  };
  std::size_t threads = std::min<std::size_t>({groups.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t g; (g = next++) < groups.size();) work(g);
    });
  for (std::size_t g; (g = next++) < groups.size();) work(g);
  for (std::thread& th : pool) th.join();
  Deflated d;
  zip_error_init(&d.error);
  d.crc = static_cast<zip_uint32_t>(crc32(0, nullptr, 0));
  for (const Out& o : outs) {
    if (!o.ok) throw DocxError("压缩失败");
    d.data += o.data;
    d.crc = static_cast<zip_uint32_t>(crc32_combine(d.crc, o.crc, static_cast<z_off_t>(o.size)));
    d.size += o.size;
  }
  return d;
}

zip_int64_t deflatedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* d = static_cast<Deflated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      d->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t n = std::min<zip_uint64_t>(len, d->data.size() - d->offset);
      std::memcpy(data, d->data.data() + d->offset, n);
      d->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      st->size = d->size;
      st->comp_size = d->data.size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d->crc;
      st->mtime = std::time(nullptr);
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&d->error);
      delete d;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Adds every entry to `out`: untouched ones as their compressed bytes, the
// others from `replaced` or `pieces`, new parts after the existing ones.
void fillArchive(zip_t* out, zip_t* in, const std::vector<std::string>& names,
                 const std::map<std::string, std::string, std::less<>>& replaced,
                 const std::map<std::string, std::vector<std::string>, std::less<>>& pieces,
                 const std::string& displayName) {
  auto addPieces = [&](const std::string& name, const std::vector<std::string>& parts) {
    auto* d = new Deflated(deflatePieces(parts));
    zip_source_t* s = zip_source_function(out, deflatedSource, d);
    if (!s) {
      zip_error_fini(&d->error);
      delete d;
      fail(displayName, " 无法写入部件 " + name);
    }
    if (zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(s);
      fail(displayName, " 无法写入部件 " + name);
    }
  };
  auto addBuffer = [&](const std::string& name, const std::string& data) {
    zip_source_t* s = zip_source_buffer(out, data.data(), data.size(), 0);
    if (!s) fail(displayName, " 无法写入部件 " + name);
    zip_int64_t idx = zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(s);
      fail(displayName, " 无法写入部件 " + name);
    }
    // Large parts (a long annotated text) compress fast at level 1, at a
    // small cost in size.
    zip_set_file_compression(out, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, data.size() > (1u << 20) ? 1 : 6);
  };
  for (zip_uint64_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (auto r = replaced.find(name); r != replaced.end()) {
      addBuffer(name, r->second);
      continue;
    }
    if (auto p = pieces.find(name); p != pieces.end()) {
      addPieces(name, p->second);
      continue;
    }
    zip_source_t* s = zip_source_zip(out, in, i, ZIP_FL_COMPRESSED, 0, -1);
    if (!s) fail(displayName, " 无法复制部件 " + name);
    zip_int64_t idx = zip_file_add(out, name.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(s);
      fail(displayName, " 无法复制部件 " + name);
    }
    zip_stat_t st;
    if (zip_stat_index(in, i, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME))
      zip_file_set_mtime(out, static_cast<zip_uint64_t>(idx), st.mtime, 0);
  }
  auto existing = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  for (const auto& [name, data] : replaced)
    if (!existing(name)) addBuffer(name, data);
  for (const auto& [name, parts] : pieces)
    if (!existing(name)) addPieces(name, parts);
}

}  // namespace

std::string Package::saveToBytes() const {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!target) fail(displayName_, " 无法写入");
  zip_source_keep(target);
  zip_t* out = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  zip_error_fini(&err);
  if (!out) {
    zip_source_free(target);
    fail(displayName_, " 无法写入");
  }
  try {
    fillArchive(out, zip_->archive, names_, replaced_, pieces_, displayName_);
  } catch (...) {
    zip_discard(out);
    zip_source_free(target);
    throw;
  }
  if (zip_close(out) != 0) {
    zip_discard(out);
    zip_source_free(target);
    fail(displayName_, " 写入失败");
  }
  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
    bytes.resize(static_cast<std::size_t>(st.size));
    zip_int64_t got = zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    if (got < 0 || static_cast<std::size_t>(got) != bytes.size()) bytes.clear();
  }
  zip_source_free(target);
  if (bytes.empty()) fail(displayName_, " 写入失败");
  return bytes;
}

void Package::save(const fs::path& file) const {
  std::string bytes = saveToBytes();
  try {
    platform::writeFileAtomic(file, bytes);
  } catch (const std::exception& e) {
    throw DocxError("无法保存文档 " + platform::displayPath(file) + "：" + e.what());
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

}  // namespace sonavel::docx
