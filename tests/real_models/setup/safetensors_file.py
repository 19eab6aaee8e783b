"""Reads a safetensors file's tensors as numpy arrays, without torch.

The file is an 8-byte little-endian header length, a JSON header naming each
tensor's dtype, shape and byte range, and the raw data. bfloat16 has no numpy
type: it is widened to float32 (its 16 bits are a float32's top half).
"""

import json
import struct
from pathlib import Path

import numpy as np

_DTYPES = {"F32": np.float32, "F16": np.float16, "I64": np.int64, "I32": np.int32}


def read_tensors(path: Path) -> dict[str, np.ndarray]:
    raw = np.memmap(path, dtype=np.uint8, mode="r")
    (header_len,) = struct.unpack("<Q", bytes(raw[:8]))
    header = json.loads(bytes(raw[8 : 8 + header_len]))
    base = 8 + header_len
    tensors: dict[str, np.ndarray] = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        start, end = info["data_offsets"]
        chunk = raw[base + start : base + end]
        dtype = info["dtype"]
        if dtype == "BF16":
            bits = chunk.view(np.uint16).astype(np.uint32) << 16
            array = bits.view(np.float32)
        elif dtype in _DTYPES:
            array = chunk.view(_DTYPES[dtype])
        else:
            raise ValueError(f"{path.name}: tensor {name} has dtype {dtype}, which this reader does not know")
        tensors[name] = array.reshape(info["shape"])
    return tensors
