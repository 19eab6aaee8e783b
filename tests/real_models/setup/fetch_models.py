"""Fetches the real-weight tier's models from the model hub by name and
converts them for the program's engines, into a kept cache folder.

Prints one line per step with its time, and writes "models.json" (what the
tests read) last, so a run cut short leaves no half-made manifest. Exits 77
with one line when the hub cannot be reached.
"""

import json
import os
import sys
import time
from pathlib import Path

HUB_UNREACHABLE = "skipped: the model hub cannot be reached"
# Bumped when a converter changes what it writes: the kept files are made again.
CONVERTER_VERSION = 1

SPEECH = {"tiny": "openai/whisper-tiny", "base": "openai/whisper-base"}
# The chat model for the summaries, titles, chat and clean-ups: SmolLM2-360M
# rather than the 135M one. On two pinned cores every one of the 135M
# model's answers on the tier's repeating meeting was refused, in each of
# three runs (they copied the transcript out, labels and all, or looped),
# so the tier's reading of a kept summary had nothing to judge; the 360M model's answers held a
# fair summary of the meeting within a few presses in most runs (21 of 24
# runs of the repeating meeting, 14 of 24 of the spoken one), in about the
# same time (three refused 135M answers take as long as one 360M
# answer: the tier's roads took 276 s on the 135M model and 266 s on this
# one, pinned to two cores each). The 1.7B model, nearer the models users
# are offered, has nearly five times these weights: too slow for a CI
# machine's two cores.
LANGUAGE = ("HuggingFaceTB/SmolLM2-360M-Instruct", "smollm2-360m-instruct-f16.gguf", "SmolLM2-360M-Instruct")
PATTERNS = ["*.json", "*.txt", "model.safetensors"]


def fetch(repo: str, hub_dir: Path) -> Path:
    from huggingface_hub import snapshot_download

    return Path(snapshot_download(repo, cache_dir=str(hub_dir), allow_patterns=PATTERNS))


def hub_reachable_error(exc: BaseException) -> bool:
    """Whether `exc` says the hub did not answer (rather than a fault here)."""
    from huggingface_hub.errors import HfHubHTTPError, LocalEntryNotFoundError

    # The client's transport errors (connection refused, name not found,
    # time-outs) are OSErrors or wrapped in the client's own.
    return isinstance(exc, (LocalEntryNotFoundError, HfHubHTTPError, OSError, TimeoutError))


def main() -> int:
    cache = Path(sys.argv[1])
    # tiny for every road, base for the whole-recording comparison.
    sizes = [s for s in os.environ.get("QL_REAL_MODELS_WHISPER", "tiny,base").split(",") if s]
    hub_dir = cache / "hub"
    manifest_path = cache / "models.json"
    timings: dict[str, float] = {}
    manifest = {"converter": CONVERTER_VERSION, "whisper": {}, "llm": None, "timings": timings}
    try:
        kept = json.loads(manifest_path.read_text(encoding="utf8"))
    except (OSError, ValueError):
        kept = {}
    if kept.get("converter") != CONVERTER_VERSION:
        kept = {}

    def still_good(out: Path) -> bool:
        """Whether `out` was made by this converter from the same download."""
        return out.exists() and str(out) in [kept.get("llm"), *kept.get("whisper", {}).values()]

    sys.path.insert(0, str(Path(__file__).parent))
    import llama_to_gguf
    import whisper_to_ggml

    try:
        for size in sizes:
            if size not in SPEECH:
                print(f"real-models: no Whisper model of size {size}", file=sys.stderr)
                return 1
            started = time.monotonic()
            folder = fetch(SPEECH[size], hub_dir)
            timings[f"fetch {SPEECH[size]}"] = round(time.monotonic() - started, 1)
            out = cache / f"ggml-whisper-{size}.bin"
            if not still_good(out):
                started = time.monotonic()
                whisper_to_ggml.convert(folder, out)
                timings[f"convert {SPEECH[size]}"] = round(time.monotonic() - started, 1)
            manifest["whisper"][size] = str(out)
        repo, file_name, name = LANGUAGE
        started = time.monotonic()
        folder = fetch(repo, hub_dir)
        timings[f"fetch {repo}"] = round(time.monotonic() - started, 1)
        out = cache / file_name
        if not still_good(out):
            started = time.monotonic()
            llama_to_gguf.convert(folder, out, name)
            timings[f"convert {repo}"] = round(time.monotonic() - started, 1)
        manifest["llm"] = str(out)
    except Exception as exc:  # noqa: BLE001 - the hub's client raises many kinds
        if hub_reachable_error(exc):
            print(HUB_UNREACHABLE)
            print(f"real-models: {type(exc).__name__}: {exc}", file=sys.stderr)
            return 77
        raise
    for what, seconds in timings.items():
        print(f"real-models: {what}: {seconds} s")
    tmp = manifest_path.with_name("models.json.part")
    tmp.write_text(json.dumps(manifest, indent=2) + "\n", encoding="utf8")
    tmp.replace(manifest_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
