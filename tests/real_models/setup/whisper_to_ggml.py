"""Writes a Whisper model of the hub (config.json, vocab.json,
preprocessor_config.json, model.safetensors) as a whisper.cpp ggml file.

The layout and the tensor names are those of whisper.cpp's own
models/convert-h5-to-ggml.py: the hyperparameters, the mel filters, the
byte-level vocabulary, then each tensor with its dimensions reversed, in
float16 except the one-dimensional ones, the convolution biases and the
positional embeddings. That script loads the model through torch and
transformers; this one reads the weights directly.
"""

import json
import struct
import sys
from pathlib import Path

import numpy as np

from safetensors_file import read_tensors

_NAMES = {
    "self_attn.k_proj": "attn.key",
    "self_attn.q_proj": "attn.query",
    "self_attn.v_proj": "attn.value",
    "self_attn.out_proj": "attn.out",
    "self_attn_layer_norm": "attn_ln",
    "encoder_attn.q_proj": "cross_attn.query",
    "encoder_attn.v_proj": "cross_attn.value",
    "encoder_attn.out_proj": "cross_attn.out",
    "encoder_attn_layer_norm": "cross_attn_ln",
    "fc1": "mlp.0",
    "fc2": "mlp.2",
    "final_layer_norm": "mlp_ln",
    "encoder.layer_norm.bias": "encoder.ln_post.bias",
    "encoder.layer_norm.weight": "encoder.ln_post.weight",
    "encoder.embed_positions.weight": "encoder.positional_embedding",
    "decoder.layer_norm.bias": "decoder.ln.bias",
    "decoder.layer_norm.weight": "decoder.ln.weight",
    "decoder.embed_positions.weight": "decoder.positional_embedding",
    "decoder.embed_tokens.weight": "decoder.token_embedding.weight",
}

_KEEP_F32 = {"encoder.conv1.bias", "encoder.conv2.bias", "encoder.positional_embedding", "decoder.positional_embedding"}


def _bytes_to_unicode() -> dict[int, str]:
    """GPT-2's reversible map of bytes to printable characters."""
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, (chr(c) for c in cs)))


def ggml_name(hub_name: str) -> str | None:
    """The whisper.cpp name of a hub tensor; None for one it does not load."""
    parts = hub_name.split(".")
    if parts[0] == "proj_out":
        return None  # the output projection is the token embedding again
    if parts[0] == "model":
        parts = parts[1:]
    if len(parts) > 1 and parts[1] == "layers":
        parts[1] = "blocks"
        inner = ".".join(parts[3:-1])
        if inner == "encoder_attn.k_proj":
            mapped = "attn.key" if parts[0] == "encoder" else "cross_attn.key"
        else:
            mapped = _NAMES[inner]
        return ".".join(parts[:3] + [mapped] + parts[-1:])
    name = ".".join(parts)
    return _NAMES.get(name, name)


def mel_filters(model_dir: Path, n_mels: int) -> np.ndarray:
    """The mel filter bank as [n_mels, n_fft/2 + 1]: the feature extractor's
    own, which the hub stores as [n_fft/2 + 1, n_mels]."""
    pre = json.loads((model_dir / "preprocessor_config.json").read_text(encoding="utf8"))
    filters = np.asarray(pre["mel_filters"], dtype=np.float32)
    if filters.shape[0] != n_mels:
        filters = filters.T
    if filters.shape[0] != n_mels:
        raise ValueError(f"mel filters of shape {filters.shape} for {n_mels} mel bins")
    return filters


def convert(model_dir: Path, out: Path) -> None:
    hparams = json.loads((model_dir / "config.json").read_text(encoding="utf8"))
    vocab = json.loads((model_dir / "vocab.json").read_text(encoding="utf8"))
    max_length = hparams.get("max_length") or hparams.get("max_target_positions", 448)
    n_mels = hparams["num_mel_bins"]
    filters = mel_filters(model_dir, n_mels)
    tensors = read_tensors(model_dir / "model.safetensors")
    byte_decoder = {v: k for k, v in _bytes_to_unicode().items()}

    tmp = out.with_name(out.name + ".part")
    with tmp.open("wb") as f:
        f.write(struct.pack("i", 0x67676D6C))
        for v in (
            hparams["vocab_size"],
            hparams["max_source_positions"],
            hparams["d_model"],
            hparams["encoder_attention_heads"],
            hparams["encoder_layers"],
            int(max_length),
            hparams["d_model"],
            hparams["decoder_attention_heads"],
            hparams["decoder_layers"],
            n_mels,
            1,  # float16
        ):
            f.write(struct.pack("i", v))
        f.write(struct.pack("ii", *filters.shape))
        f.write(filters.astype("<f4").tobytes())
        f.write(struct.pack("i", len(vocab)))
        for token, _ in sorted(vocab.items(), key=lambda kv: kv[1]):
            text = bytes(byte_decoder[c] for c in token)
            f.write(struct.pack("i", len(text)))
            f.write(text)
        for hub_name, array in tensors.items():
            name = ggml_name(hub_name)
            if name is None:
                continue
            data = np.squeeze(array)
            if name in ("encoder.conv1.bias", "encoder.conv2.bias"):
                data = data.reshape(data.shape[0], 1)
            if data.ndim < 2 or name in _KEEP_F32:
                data, ftype = data.astype("<f4"), 0
            else:
                data, ftype = data.astype("<f2"), 1
            encoded = name.encode("utf-8")
            f.write(struct.pack("iii", data.ndim, len(encoded), ftype))
            for dim in reversed(data.shape):
                f.write(struct.pack("i", dim))
            f.write(encoded)
            f.write(np.ascontiguousarray(data).tobytes())
    tmp.replace(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: whisper_to_ggml.py MODEL_DIR OUT.bin")
    convert(Path(sys.argv[1]), Path(sys.argv[2]))
