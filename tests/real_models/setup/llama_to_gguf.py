"""Writes a Llama-architecture chat model of the hub (config.json,
tokenizer.json, tokenizer_config.json, model.safetensors) as a GGUF file
for llama.cpp, in float16.

The names and the query/key row order are llama.cpp's own: its converter
turns the hub's rotary halves into interleaved pairs, and so does this one.
The tokenizer is a byte-level BPE ("gpt2" with the "smollm" pre-tokenizer
for SmolLM2, which is what llama.cpp's converter names it), with its merges,
special tokens and the chat template the model was trained on.
"""

import json
import sys
from pathlib import Path

import gguf
import numpy as np

from safetensors_file import read_tensors

_LAYER_NAMES = {
    "input_layernorm.weight": "attn_norm.weight",
    "self_attn.q_proj.weight": "attn_q.weight",
    "self_attn.k_proj.weight": "attn_k.weight",
    "self_attn.v_proj.weight": "attn_v.weight",
    "self_attn.o_proj.weight": "attn_output.weight",
    "post_attention_layernorm.weight": "ffn_norm.weight",
    "mlp.gate_proj.weight": "ffn_gate.weight",
    "mlp.up_proj.weight": "ffn_up.weight",
    "mlp.down_proj.weight": "ffn_down.weight",
}


def unrotate(weights: np.ndarray, n_head: int) -> np.ndarray:
    """The hub's [half, half] rotary layout of each head as llama.cpp's
    interleaved pairs."""
    return (
        weights.reshape(n_head, 2, weights.shape[0] // n_head // 2, *weights.shape[1:])
        .swapaxes(1, 2)
        .reshape(weights.shape)
    )


def gguf_name(hub_name: str) -> str | None:
    if hub_name == "model.embed_tokens.weight":
        return "token_embd.weight"
    if hub_name == "model.norm.weight":
        return "output_norm.weight"
    if hub_name == "lm_head.weight":
        return "output.weight"
    parts = hub_name.split(".")
    if parts[:2] == ["model", "layers"]:
        inner = ".".join(parts[3:])
        if inner in _LAYER_NAMES:
            return f"blk.{parts[2]}.{_LAYER_NAMES[inner]}"
    return None


def vocabulary(model_dir: Path, vocab_size: int):
    tok = json.loads((model_dir / "tokenizer.json").read_text(encoding="utf8"))
    by_id: dict[int, str] = {i: t for t, i in tok["model"]["vocab"].items()}
    special: set[int] = set()
    for added in tok.get("added_tokens", []):
        by_id[added["id"]] = added["content"]
        if added.get("special"):
            special.add(added["id"])
    tokens, types = [], []
    for i in range(vocab_size):
        if i in by_id:
            tokens.append(by_id[i])
            types.append(gguf.TokenType.CONTROL if i in special else gguf.TokenType.NORMAL)
        else:
            tokens.append(f"[PAD{i}]")
            types.append(gguf.TokenType.UNUSED)
    merges = [m if isinstance(m, str) else " ".join(m) for m in tok["model"]["merges"]]
    return tokens, types, merges


def convert(model_dir: Path, out: Path, name: str) -> None:
    config = json.loads((model_dir / "config.json").read_text(encoding="utf8"))
    tok_config = json.loads((model_dir / "tokenizer_config.json").read_text(encoding="utf8"))
    if config.get("model_type") != "llama":
        raise ValueError(f"{model_dir}: model type {config.get('model_type')} is not a Llama model")
    n_head = config["num_attention_heads"]
    n_head_kv = config.get("num_key_value_heads", n_head)
    head_dim = config.get("head_dim", config["hidden_size"] // n_head)
    vocab_size = config["vocab_size"]
    token_ids = json.loads((model_dir / "tokenizer.json").read_text(encoding="utf8"))
    content_to_id = {a["content"]: a["id"] for a in token_ids.get("added_tokens", [])}

    tmp = out.with_name(out.name + ".part")
    writer = gguf.GGUFWriter(str(tmp), "llama")
    writer.add_name(name)
    writer.add_context_length(config["max_position_embeddings"])
    writer.add_embedding_length(config["hidden_size"])
    writer.add_block_count(config["num_hidden_layers"])
    writer.add_feed_forward_length(config["intermediate_size"])
    writer.add_head_count(n_head)
    writer.add_head_count_kv(n_head_kv)
    writer.add_rope_dimension_count(head_dim)
    writer.add_rope_freq_base(float(config.get("rope_theta", 10000.0)))
    writer.add_layer_norm_rms_eps(float(config["rms_norm_eps"]))
    writer.add_vocab_size(vocab_size)
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_F16)

    tokens, types, merges = vocabulary(model_dir, vocab_size)
    writer.add_tokenizer_model("gpt2")
    writer.add_tokenizer_pre("smollm")
    writer.add_token_list(tokens)
    writer.add_token_types(types)
    writer.add_token_merges(merges)
    for key, add in (
        ("bos_token", writer.add_bos_token_id),
        ("eos_token", writer.add_eos_token_id),
        ("unk_token", writer.add_unk_token_id),
        ("pad_token", writer.add_pad_token_id),
    ):
        if tok_config.get(key) in content_to_id:
            add(content_to_id[tok_config[key]])
    writer.add_add_bos_token(bool(tok_config.get("add_bos_token", False)))
    if tok_config.get("chat_template"):
        writer.add_chat_template(tok_config["chat_template"])

    for hub_name, array in read_tensors(model_dir / "model.safetensors").items():
        name_out = gguf_name(hub_name)
        if name_out is None:
            raise ValueError(f"{model_dir}: no GGUF name for tensor {hub_name}")
        data = np.asarray(array, dtype=np.float32)
        if name_out.endswith("attn_q.weight"):
            data = unrotate(data, n_head)
        elif name_out.endswith("attn_k.weight"):
            data = unrotate(data, n_head_kv)
        data = data.astype(np.float16) if data.ndim >= 2 else data.astype(np.float32)
        writer.add_tensor(name_out, np.ascontiguousarray(data))
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()
    tmp.replace(out)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: llama_to_gguf.py MODEL_DIR OUT.gguf NAME")
    convert(Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3])
