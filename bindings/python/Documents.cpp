#include "Documents.h"

#include <fcntl.h>
#include <tavik/Json.h>
#include <tavik/PropertyList.h>
#include <tavik/StationPlatform.h>
#include <tavik/VisibleText.h>
#include <unistd.h>

#include <optional>

#include "Conversion.h"
#include "InterpreterLock.h"
#include "Made.h"
#include "Parts.h"
#include "Raise.h"

template <>
class pybind11::detail::type_caster<tavik::KeyPair> : public tavik::python::MadeCaster<tavik::KeyPair> {};

namespace tavik::python {
namespace {

constexpr const char* kReadPropertyList = R"(read_property_list(data)
--

Reads a property list from bytes in XML, binary or old-style text, detected by content.

>>> read_property_list(b'{ Boards = (A1, B2); Raw = <0aff>; }')
{'Boards': ['A1', 'B2'], 'Raw': b'\n\xff'}

Raises DocumentError for a malformed document, with the location and the reason.)";

constexpr const char* kReadPropertyListFile = R"(read_property_list_file(path)
--

The same for a file.

>>> path.write_bytes(write_property_list({"Count": 5}, "binary"))
54
>>> read_property_list_file(path)
{'Count': 5}

Raises DocumentError for a malformed document, and OSError if the file cannot be opened.)";

constexpr const char* kWritePropertyList = R"(write_property_list(value, format='xml')
--

Writes a value as a property list, "xml" or "binary". Reading it gives an equal value of the same kinds.

>>> print(write_property_list([5, 5.0, True]).decode())
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<array>
	<integer>5</integer>
	<real>5</real>
	<true/>
</array>
</plist>
<BLANKLINE>)";

constexpr const char* kReadJson = R"(read_json(text)
--

Reads JSON from a str or from bytes in UTF-8. Dates, data and special numbers are objects with a "$" key.

>>> read_json('{"Boards": ["A1", 2, 2.0], "Raw": {"$data": "Cv8="}}')
{'Boards': ['A1', 2, 2.0], 'Raw': b'\n\xff'}

Raises DocumentError, with the location and the reason, for malformed JSON, null, duplicate keys and integers outside
signed 64 bits.)";

constexpr const char* kVisibleText = R"(visible_text(text)
--

Returns the text on one line, safe to show on a terminal: control characters, line separators and marks that change the
direction of text become escapes. Texts about a device can contain the device's own control characters.

>>> print(visible_text("MX101\x1b[2J\nPASSED"))
MX101\x1b[2J\nPASSED)";

constexpr const char* kWriteJson = R"(write_json(value, indent=False)
--

Writes a value as JSON, on one line or indented. Reading it gives an equal value of the same kinds.

>>> write_json({"Boards": ["A1", 2, 2.0], "Raw": b"\n\xff"})
'{"Boards": ["A1", 2, 2.0], "Raw": {"$data": "Cv8="}}'
>>> print(write_json([5, True], indent=True))
[
  5,
  true
]

Raises DocumentError for a value that could not be read back: nested more than 512 levels deep.)";

constexpr const char* kSign = R"(sign(document, private_key, *, role=None, product=None, revision=None, expires=None)
--

Signs a rule document with the private key in a PEM file; returns the signed form, a dictionary.

document: a dictionary, or the bytes of a property-list file, which are signed unchanged.

>>> signed = sign({"version": "12", "GenericRules": {"Model": {}}}, private_key)
>>> sorted(signed)
['payload', 'payloadType', 'signatures']

With a role ("library" or "local-rules"), a product and a revision, signs a statement: kernels accept the document only
in that role and before it expires (a datetime).

>>> stated = sign({"version": "12"}, private_key, role="library", product="Heron line", revision=12)
>>> stated["payloadType"]
'application/vnd.tavik.statement+plist'

Raises DocumentError if the document is not a dictionary or the key is unusable.)";

constexpr const char* kAddSignature = R"(add_signature(signed, private_key)
--

Returns the signed document with one more signature.

>>> signed = sign({"version": "12"}, private_key)
>>> path.write_text(generate_key_pair().private_key)
119
>>> len(add_signature(signed, path)["signatures"])
2

Raises DocumentError if the document is malformed or already has a signature by this key.)";

constexpr const char* kVerify = R"(verify(signed, public_key=None, *, trust=None)
--

Verifies a signed rule document with the public keys in a PEM file, or with a trust policy (the path of a JSON file);
returns the signed content.

>>> verify(sign({"version": "12"}, private_key), public_key)
{'version': '12'}

Raises UntrustedError, with the reason, if the document is rejected.)";

constexpr const char* kGenerateKeyPair = R"(generate_key_pair(algorithm='ed25519')
--

Generates a key pair: "ed25519", "p256" or "rsa3072".

>>> pair = generate_key_pair()
>>> pair.private_key.splitlines()[0], pair.public_key.splitlines()[0]
('-----BEGIN PRIVATE KEY-----', '-----BEGIN PUBLIC KEY-----'))";

constexpr const char* kKeyPair = R"(A new key pair as PEM text: the PKCS #8 private key, and the public key.

>>> generate_key_pair("p256")
KeyPair(private_key='...', public_key='-----BEGIN PUBLIC KEY-----...'))";

py::object read(py::handle object) {
  const Data data = toData(object, "data");
  std::string error;
  const std::optional<Value> value = readPropertyList(data.bytes(), error);
  if (!value) raiseDocumentError(error);
  return toPython(*value);
}

py::object write(py::handle object, const std::string& format) {
  if (format != "xml" && format != "binary") throw py::value_error(R"(format: expected "xml" or "binary")");
  const auto encoding = format == "xml" ? PropertyListFormat::kXml : PropertyListFormat::kBinary;
  std::string error;
  const std::optional<Data> bytes = writePropertyList(toValue(object, "value"), encoding, error);
  if (!bytes) raiseDocumentError(error);
  return toPython(Value(*bytes));
}

py::object readJsonText(py::handle text) {
  std::string error;
  std::optional<Value> value;
  if (PyUnicode_Check(text.ptr())) {
    Py_ssize_t size = 0;
    const char* const characters = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (characters == nullptr) throw py::error_already_set();
    value = readJson({characters, static_cast<std::size_t>(size)}, error);
  } else {
    const Data data = toData(text, "text");
    value = readJson({reinterpret_cast<const char*>(data.bytes().data()), data.size()}, error);
  }
  if (!value) raiseDocumentError(error);
  return toPython(*value);
}

py::str writeJsonText(py::handle object, bool indent) {
  std::string error;
  const std::optional<std::string> text =
      writeJson(toValue(object, "value"), error, indent ? JsonLayout::kIndented : JsonLayout::kOneLine);
  if (!text) raiseDocumentError(error);
  return toText(*text);
}

Data payloadOf(const Value& document) {
  if (const Data* const bytes = document.ifData()) return *bytes;
  std::string error;
  std::optional<Data> bytes = writePropertyList(document, PropertyListFormat::kXml, error);
  if (!bytes) raiseDocumentError(error);
  return *std::move(bytes);
}

/// Absent if no part of a statement is given.
std::optional<Statement> statementOf(py::handle role, py::handle product, py::handle revision, py::handle expires) {
  if (role.is_none() && product.is_none() && revision.is_none() && expires.is_none()) return std::nullopt;
  if (role.is_none() || product.is_none() || revision.is_none()) {
    throw py::value_error("a statement needs role, product and revision");
  }
  const auto word = role.cast<std::string>();
  Statement statement;
  if (word == wordOf(DocumentRole::kLocalRules)) {
    statement.role = DocumentRole::kLocalRules;
  } else if (word != wordOf(DocumentRole::kLibrary)) {
    throw py::value_error(R"(role: expected "library" or "local-rules")");
  }
  statement.product = product.cast<std::string>();
  statement.revision = revision.cast<std::int64_t>();
  if (expires.is_none()) return statement;
  statement.expires = toValue(expires, "expires").ifDate();
  if (!statement.expires) throw py::type_error("expires: expected datetime");
  return statement;
}

py::dict sign(py::handle document, const py::object& privateKey, py::handle role, py::handle product,
              py::handle revision, py::handle expires) {
  const std::optional<Statement> statement = statementOf(role, product, revision, expires);
  const Data payload = payloadOf(toValue(document, "document"));
  std::string error;
  const std::optional<Dictionary> envelope = statement ? signStatement(payload, *statement, pathOf(privateKey), error)
                                                       : signPropertyList(payload, pathOf(privateKey), error);
  if (!envelope) raiseDocumentError(error);
  return toPython(*envelope);
}

py::dict withSignature(py::handle document, const py::object& privateKey) {
  std::string error;
  const std::optional<Dictionary> envelope = addSignature(toDictionary(document, "signed"), pathOf(privateKey), error);
  if (!envelope) raiseDocumentError(error);
  return toPython(*envelope);
}

py::object verify(py::handle document, const py::object& publicKey, const py::object& trust) {
  if (publicKey.is_none() && trust.is_none()) throw py::type_error("verify() needs public_key or trust");
  TrustPolicy policy = trustPolicy(publicKey, trust);
  policy.remember = false;
  const StationPlatform platform(std::move(policy), StationPlatform::Log::kNone);
  const ValidatedDocument validated = platform.validate(toDictionary(document, "signed"), {}, std::nullopt);
  if (validated.errorDescription) raiseUntrustedError(*validated.errorDescription);
  return toPython(*validated.content);
}

KeyAlgorithm algorithmOf(const std::string& name) {
  if (name == "ed25519") return KeyAlgorithm::kEd25519;
  if (name == "p256") return KeyAlgorithm::kP256;
  if (name == "rsa3072") return KeyAlgorithm::kRsa3072;
  throw py::value_error(R"(algorithm: expected "ed25519", "p256" or "rsa3072")");
}

KeyPair generate(const std::string& algorithm) {
  std::string error;
  std::optional<KeyPair> pair = generateKeyPair(algorithmOf(algorithm), error);
  if (!pair) throw std::runtime_error(error);
  return *std::move(pair);
}

py::str reprOf(const KeyPair& pair) {
  return py::str("KeyPair(private_key='...', public_key={!r})").format(pair.publicKey);  // no private keys in logs
}

}  // namespace

std::string pathOf(const py::object& path) {
  return py::bytes(callPython(imported("os", "fsencode"), path)).cast<std::string>();
}

TrustPolicy trustPolicy(const py::object& publicKey, const py::object& trust) {
  if (!publicKey.is_none() && !trust.is_none()) throw py::value_error("public_key and trust exclude each other");
  TrustPolicy policy;
  if (!publicKey.is_none()) policy.publicKeyFile = pathOf(publicKey);
  if (trust.is_none()) return policy;
  std::string error;
  std::optional<TrustPolicy> read = TrustPolicy::read(pathOf(trust), error);
  if (!read) raiseDocumentError(error);
  return *std::move(read);
}

void requireOpenable(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0) raiseSystemError(path);
  close(file);
}

Value readFile(const std::string& path) {
  std::string error;
  std::optional<Value> value = readPropertyListFile(path, error);
  if (value) return *std::move(value);
  requireOpenable(path);
  raiseDocumentError(path + ": " + error);
}

void defineDocuments(py::module_& module) {
  module.def("read_property_list", read, py::arg("data"), kReadPropertyList);
  module.def(
      "read_property_list_file", [](const py::object& path) { return toPython(readFile(pathOf(path))); },
      py::arg("path"), kReadPropertyListFile);
  module.def("write_property_list", write, py::arg("value"), py::arg("format") = "xml", kWritePropertyList);
  module.def("read_json", readJsonText, py::arg("text"), kReadJson);
  module.def(
      "visible_text", [](const std::string& text) { return toText(visibleText(text)); }, py::arg("text"), kVisibleText);
  module.def("write_json", writeJsonText, py::arg("value"), py::arg("indent") = false, kWriteJson);
  module.def("sign", sign, py::arg("document"), py::arg("private_key"), py::kw_only(), py::arg("role") = py::none(),
             py::arg("product") = py::none(), py::arg("revision") = py::none(), py::arg("expires") = py::none(), kSign);
  module.def("add_signature", withSignature, py::arg("signed"), py::arg("private_key"), kAddSignature);
  module.def("verify", verify, py::arg("signed"), py::arg("public_key") = py::none(), py::kw_only(),
             py::arg("trust") = py::none(), kVerify);
  module.def("generate_key_pair", generate, py::arg("algorithm") = "ed25519", kGenerateKeyPair);
  py::class_<KeyPair>(module, "KeyPair", kKeyPair)
      .def_readonly("private_key", &KeyPair::privateKey)
      .def_readonly("public_key", &KeyPair::publicKey)
      .def("__repr__", reprOf);
}

}  // namespace tavik::python
