#!/usr/bin/env python3
"""Independent computation of the Bluetooth handshake values from docs/protocol.md, with hmac and hashlib only.

Usage: pairing_oracle.py DOCS_PATH name=hex ...
Inputs: shared, r_flags, r_id, r_public, r_nonce, p_flags, p_id, p_public, p_nonce, optionally stored (a resumption),
and for the host-revoke tag: revoke_secret, revoke_device, revoke_local, revoke_nonce, revoke_lab (00 or 01).
Prints name=hex lines (the pairing code in decimal).
"""
import hashlib
import hmac
import re
import sys


def read_constants(path):
    text = open(path, encoding="utf-8").read()
    constants = {}
    for name, length, value in re.findall(r"^\| ([^|]+?) \| (\d+) \| [^|]+ \| `([0-9a-f]+)` \|$", text, re.M):
        data = bytes.fromhex(value)
        assert len(data) == int(length), name
        constants[name] = data
    return constants


def mac(key, *parts):
    return hmac.new(key, b"".join(parts), hashlib.sha256).digest()


def hkdf_expand(prk, info, length):
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = mac(prk, block, info, bytes([counter]))
        out += block
        counter += 1
    return out[:length]


def header(flags, identity, public, nonce):
    return b"TSP1" + bytes([1, flags]) + identity + public + nonce


def main():
    c = read_constants(sys.argv[1])
    args = {k: bytes.fromhex(v) for k, v in (a.split("=", 1) for a in sys.argv[2:])}
    r = header(args["r_flags"][0], args["r_id"], args["r_public"], args["r_nonce"])
    p = header(args["p_flags"][0], args["p_id"], args["p_public"], args["p_nonce"])
    stored = args.get("stored")

    transcript = hashlib.sha256(r + p).digest()
    salt = mac(stored, c["resume-salt label"], transcript) if stored else transcript
    prk1 = mac(salt, args["shared"])
    handshake_key = hkdf_expand(prk1, c["handshake label"], 32)
    digest = mac(handshake_key, c["pairing-code label"], transcript)
    code = "%06d" % (int.from_bytes(digest[:4], "big") % 1000000)
    prk2 = mac(transcript, handshake_key)

    out = {
        "transcript_hash": transcript.hex(),
        "handshake_key": handshake_key.hex(),
        "pairing_code": code,
        "trust_secret": hkdf_expand(prk2, c["trust label"], 32).hex(),
        "session_keys": hkdf_expand(prk2, c["session label"], 64).hex(),
        "windows_confirm": mac(handshake_key, c["Windows-confirm label"], transcript).hex(),
        "ipad_confirm": mac(handshake_key, c["iPad-confirm label"], transcript).hex(),
    }
    if stored:
        request_tag = mac(stored, c["resume-request label"], r)
        out["resume_request"] = request_tag.hex()
        out["resume_response"] = mac(stored, c["resume-response label"], r, request_tag, p).hex()
    if "revoke_secret" in args:
        suffix = c["lab environment suffix"] if args["revoke_lab"] == b"\x01" else c["production environment suffix"]
        out["host_revoke"] = mac(args["revoke_secret"], c["host-revoke prefix"], suffix, args["revoke_device"],
                                 args["revoke_local"], args["revoke_nonce"]).hex()
    for name, value in out.items():
        print(f"{name}={value}")


if __name__ == "__main__":
    main()
