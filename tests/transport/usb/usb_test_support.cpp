/*
 * Helpers shared by the USB tests: loopback sockets, files, temporary folders and child programs.
 * They work synchronously and report failure by throwing, so a test that calls one needs no error
 * path. The larger ones are built from the smaller: a socket pair starts from a listener, and the
 * plist conversion writes its input into a temporary folder, runs Python on it and gives back what
 * it printed.
 */
#include "tests/transport/usb/usb_test_support.hpp"

#include <asio/connect.hpp>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/child_process.hpp"

namespace tessaline::usb::testing {

SocketPair make_socket_pair(asio::io_context& io) {
  asio::ip::tcp::acceptor acceptor = make_listener(io);
  asio::ip::tcp::socket near(io);
  // This blocking connect returns before accept is called because the listener's backlog takes the
  // connection. One thread can therefore make both ends, as long as the listener is already
  // listening.
  near.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket far = acceptor.accept();
  return SocketPair{std::move(near), std::move(far)};
}

asio::ip::tcp::acceptor make_listener(asio::io_context& io, int backlog) {
  asio::ip::tcp::acceptor acceptor(io);
  // Port 0 lets the system pick a free port, so callers read the real one from local_endpoint().
  const asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor.open(loopback.protocol());
  acceptor.bind(loopback);
  acceptor.listen(backlog);
  return acceptor;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device random;
  std::ostringstream name;
  name << "tessaline-usb-test-" << std::hex << random() << random();
  path_ = std::filesystem::temp_directory_path() / name.str();
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string run_program(std::vector<std::string> argv) {
  // Copied before argv is moved away, because the failure message below still needs the name. argv
  // must hold at least the program.
  const std::string program = argv.front();
  platform::ChildProcessOptions options;
  options.argv = std::move(argv);
  options.pipe_stdout = true;
  auto child = platform::ChildProcess::start(std::move(options));
  if (!child)
    throw std::runtime_error(child.error().message);
  // Output is drained before the wait: a child that fills its stdout pipe blocks until somebody
  // reads, and would not exit.
  auto output = child->read_stdout_to_end(std::chrono::seconds(30));
  if (!output)
    throw std::runtime_error(output.error().message);
  auto status = child->wait(std::chrono::seconds(30));
  if (!status || *status != 0)
    throw std::runtime_error(program + " failed: " + *output);
  return *output;
}

std::string plistlib_json(std::string_view plist_bytes) {
  TempDir dir;
  const auto file = dir.path() / "body.plist";
  write_file(file, plist_bytes);
  std::string json = run_program({"python3", "-c",
                                  "import json, plistlib, sys\n"
                                  "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb')), separators=(',', ':')))\n",
                                  file.string()});
  // Python's print ends the text with a newline, which would spoil an exact comparison.
  while (!json.empty() && json.back() == '\n')
    json.pop_back();
  return json;
}

std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(TESSALINE_FIXTURES_DIR) / "usb" / std::string(name);
}

} // namespace tessaline::usb::testing
