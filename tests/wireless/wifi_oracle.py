#!/usr/bin/env python3
"""The iPad's side of the Wi-Fi handshake and datagrams, written from docs/protocol.md ("Wi-Fi datagram link") with
python3-cryptography, as an independent check of the receiver's code.

Usage:
  wifi_oracle.py DOCS server-hello name=hex ...
      context, client_hello, ipad_seed, ipad_x25519, ipad_nonce, ipad_id, receiver_id, optionally secret.
      Checks the ClientHello and prints server_hello=hex.
  wifi_oracle.py DOCS session name=hex ...
      context, client_hello, server_hello, nonce_reveal, ipad_x25519, optionally secret; receiver_datagrams (hex
      items joined by commas) to open with the client key; ipad_sends (items counter:kind:sequence:payloadhex joined
      by commas) to seal with the server key. Prints the derived values, opened_N=counter:kind:sequence:payloadhex
      and sealed_N=hex.
Fails with a message on stderr and exit status 1 when a check fails.
"""
import re
import struct
import sys

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand


def read_constants(path):
    text = open(path, encoding="utf-8").read()
    section = text[text.index("## Wi-Fi datagram link"):]
    constants = {}
    for name, length, value in re.findall(r"^\| (Wi-Fi [^|]+?) \| (\d+) \| [^|]+ \| `([0-9a-f]+)` \|$", section, re.M):
        data = bytes.fromhex(value)
        assert len(data) == int(length), name
        constants[name] = data
    return constants


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def sha256(data):
    digest = hashes.Hash(hashes.SHA256())
    digest.update(data)
    return digest.finalize()


def mac(key, data):
    h = hmac.HMAC(key, hashes.SHA256())
    h.update(data)
    return h.finalize()


def verify_mac(key, data, tag):
    h = hmac.HMAC(key, hashes.SHA256())
    h.update(data)
    h.verify(tag)  # constant time; raises on a mismatch or a tag of another length


def server_hello(c, args):
    magic = c["Wi-Fi magic"]
    prefix = args["context"] + b"\x00"
    hello = args["client_hello"]
    secret = args.get("secret")
    if len(hello) < 182 or hello[:4] != magic or hello[4] != 1:
        fail("ClientHello layout")
    flags = hello[5]
    if flags not in (0, 1, 3) or len(hello) != 182 + 32 * (flags & 1):
        fail("ClientHello flags or length")
    if hello[6:22] != args["receiver_id"]:
        fail("ClientHello identity id")
    try:
        Ed25519PublicKey.from_public_bytes(hello[86:118]).verify(hello[118:182], prefix + hello[:118])
    except InvalidSignature:
        fail("ClientHello signature")
    if flags & 1:
        if secret is None:
            fail("trusted ClientHello from an unknown receiver")
        try:
            verify_mac(secret, prefix + hello[:182], hello[182:214])
        except InvalidSignature:
            fail("ClientHello trust MAC")

    signing = Ed25519PrivateKey.from_private_bytes(args["ipad_seed"])
    ephemeral = X25519PrivateKey.from_private_bytes(args["ipad_x25519"]).public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    body = (magic + bytes([2, flags & 1]) + args["ipad_id"] + ephemeral + args["ipad_nonce"] +
            signing.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw))
    signed = prefix + hello + body
    signature = signing.sign(signed)
    out = body + signature
    if flags & 1:
        out += mac(secret, signed + signature)
    print("server_hello=" + out.hex())


def expand(prk, label):
    return HKDFExpand(algorithm=hashes.SHA256(), length=32, info=label).derive(prk)


def nonce_for(magic, counter):
    return magic + struct.pack("<Q", counter)


def session(c, args):
    magic = c["Wi-Fi magic"]
    prefix = args["context"] + b"\x00"
    client, server, reveal = args["client_hello"], args["server_hello"], args["nonce_reveal"]
    secret = args.get("secret")
    if len(reveal) != 21 or reveal[:4] != magic or reveal[4] != 3:
        fail("NonceReveal layout")
    nonce = reveal[5:]
    if sha256(nonce) != client[54:86]:
        fail("NonceReveal does not match the commitment")

    transcript = sha256(prefix + client + server + nonce)
    shared = X25519PrivateKey.from_private_bytes(args["ipad_x25519"]).exchange(
        X25519PublicKey.from_public_bytes(client[22:54]))
    prk = mac(transcript, shared + (secret or b""))
    code = int.from_bytes(expand(prk, c["Wi-Fi pairing-code label"])[:4], "big") % 1000000
    client_key = expand(prk, c["Wi-Fi client-key label"])
    server_key = expand(prk, c["Wi-Fi server-key label"])
    values = {
        "transcript_hash": transcript.hex(),
        "pairing_code": "%06d" % code,
        "trust_secret": (secret or expand(prk, c["Wi-Fi trust-secret label"])).hex(),
        "client_key": client_key.hex(),
        "server_key": server_key.hex(),
        "client_finish": (magic + b"\x04" + expand(prk, c["Wi-Fi client-finish label"])).hex(),
        "server_finish": (magic + b"\x05" + expand(prk, c["Wi-Fi server-finish label"])).hex(),
        "cancel": (magic + b"\x06" + expand(prk, c["Wi-Fi cancel label"])).hex(),
    }
    for name, value in values.items():
        print(f"{name}={value}")

    receive = ChaCha20Poly1305(client_key)
    for index, item in enumerate(filter(None, args.get("receiver_datagrams", b"").decode().split(","))):
        datagram = bytes.fromhex(item)
        if not 29 <= len(datagram) <= 1200:
            fail(f"datagram {index} length")
        counter, kind, sequence = struct.unpack("<QBI", datagram[:13])
        try:
            payload = receive.decrypt(nonce_for(magic, counter), datagram[13:], datagram[:13])
        except InvalidTag:
            fail(f"datagram {index} tag")
        print(f"opened_{index}={counter}:{kind}:{sequence}:{payload.hex()}")

    send = ChaCha20Poly1305(server_key)
    for index, item in enumerate(filter(None, args.get("ipad_sends", b"").decode().split(","))):
        counter, kind, sequence, payload = item.split(":")
        header = struct.pack("<QBI", int(counter), int(kind), int(sequence))
        sealed = send.encrypt(nonce_for(magic, int(counter)), bytes.fromhex(payload), header)
        print(f"sealed_{index}={(header + sealed).hex()}")


def main():
    constants = read_constants(sys.argv[1])
    command = sys.argv[2]
    args = {}
    for argument in sys.argv[3:]:
        name, value = argument.split("=", 1)
        args[name] = value.encode() if name in ("receiver_datagrams", "ipad_sends") else bytes.fromhex(value)
    {"server-hello": server_hello, "session": session}[command](constants, args)


if __name__ == "__main__":
    main()
