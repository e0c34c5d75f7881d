#!/usr/bin/python3
"""Writes tiny random NeMo-style models that the on-device speech engine loads.

Usage: make_tiny_models.py <folder> <kind> [--seed N]
  kind: tdt (transducer with durations), rnnt (plain transducer), ctc (NeMo CTC)

The weights are random, so the text is deterministic nonsense; what matters is that
the real loading and decoding code runs: feature extraction, the encoder, greedy and
beam search, timings, durations and log-probabilities. Runs with Debian's python3-onnx.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEAT_DIM = 80
ENC_DIM = 16
PRED_HIDDEN = 8
SUBSAMPLING = 4
DURATIONS = [0, 1, 2, 3, 4]
PIECES = ["▁HELLO", "▁WORLD", "▁SHERPA", "▁MURMELO", "▁KUBERNETES", "▁THE", "▁A", "▁DN", "▁D", "▁S", "▁X",
          "▁KU", "BER", "NE", "TES", "▁MUR", "ME", "LO"] + ["▁" + c for c in "BCEFGHIJLMNOPQRTUVWYZ"] + list(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
VOCAB = len(PIECES)  # without the blank


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def weight(rng, name, shape, scale=1.0):
    return numpy_helper.from_array((rng.standard_normal(shape) * scale).astype(np.float32), name)


def encoder_nodes(rng, out_dim, name_prefix=""):
    """features (N, F, T) -> (N, T', out_dim) with every SUBSAMPLING-th frame."""
    inits = [
        weight(rng, "w_enc", (FEAT_DIM, out_dim), 0.2),
        numpy_helper.from_array(np.array([0], np.int64), "sl_start"),
        numpy_helper.from_array(np.array([2**62], np.int64), "sl_end"),
        numpy_helper.from_array(np.array([1], np.int64), "sl_axis"),
        numpy_helper.from_array(np.array([SUBSAMPLING], np.int64), "sl_step"),
        numpy_helper.from_array(np.array(SUBSAMPLING - 1, np.int64), "len_add"),
        numpy_helper.from_array(np.array(SUBSAMPLING, np.int64), "len_div"),
    ]
    nodes = [
        helper.make_node("Transpose", ["x"], ["xt"], perm=[0, 2, 1]),
        helper.make_node("Slice", ["xt", "sl_start", "sl_end", "sl_axis", "sl_step"], ["xs"]),
        helper.make_node("MatMul", ["xs", "w_enc"], ["h"]),
        helper.make_node("Add", ["x_lens", "len_add"], ["lens_a"]),
        helper.make_node("Div", ["lens_a", "len_div"], ["out_lens"]),
    ]
    return nodes, inits


def write_tokens(folder):
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
        for i, piece in enumerate(PIECES):
            f.write(f"{piece} {i}\n")
        f.write(f"<blk> {VOCAB}\n")
    with open(os.path.join(folder, "bpe.vocab"), "w", encoding="utf-8") as f:
        for piece in PIECES:
            f.write(f"{piece}\t{-float(len(piece))}\n")


def make_transducer(folder, rng, tdt):
    nodes, inits = encoder_nodes(rng, ENC_DIM)
    nodes.append(helper.make_node("Transpose", ["h"], ["enc_out"], perm=[0, 2, 1]))
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", FEAT_DIM, "T"]),
         helper.make_tensor_value_info("x_lens", TensorProto.INT64, ["N"])],
        [helper.make_tensor_value_info("enc_out", TensorProto.FLOAT, ["N", ENC_DIM, "T2"]),
         helper.make_tensor_value_info("out_lens", TensorProto.INT64, ["N"])],
        inits)
    metadata = {"vocab_size": VOCAB, "subsampling_factor": SUBSAMPLING, "pred_rnn_layers": 1,
                "pred_hidden": PRED_HIDDEN, "normalize_type": "per_feature", "feat_dim": FEAT_DIM,
                "model_type": "EncDecRNNTBPEModel",
                "url": "https://example.invalid/tiny-tdt" if tdt else "https://example.invalid/tiny-rnnt"}
    save(graph, os.path.join(folder, "encoder.onnx"), metadata)

    dec_nodes = [
        helper.make_node("Gather", ["emb", "targets"], ["e"], axis=0),
        helper.make_node("Transpose", ["e"], ["dec_out"], perm=[0, 2, 1]),
        helper.make_node("Identity", ["target_length"], ["out_len"]),
        helper.make_node("Identity", ["s0"], ["s0_next"]),
        helper.make_node("Identity", ["s1"], ["s1_next"]),
    ]
    graph = helper.make_graph(
        dec_nodes, "decoder",
        [helper.make_tensor_value_info("targets", TensorProto.INT32, ["N", 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, ["N"]),
         helper.make_tensor_value_info("s0", TensorProto.FLOAT, [1, "N", PRED_HIDDEN]),
         helper.make_tensor_value_info("s1", TensorProto.FLOAT, [1, "N", PRED_HIDDEN])],
        [helper.make_tensor_value_info("dec_out", TensorProto.FLOAT, ["N", PRED_HIDDEN, 1]),
         helper.make_tensor_value_info("out_len", TensorProto.INT32, ["N"]),
         helper.make_tensor_value_info("s0_next", TensorProto.FLOAT, [1, "N", PRED_HIDDEN]),
         helper.make_tensor_value_info("s1_next", TensorProto.FLOAT, [1, "N", PRED_HIDDEN])],
        [weight(rng, "emb", (VOCAB + 1, PRED_HIDDEN))])
    save(graph, os.path.join(folder, "decoder.onnx"), {})

    width = VOCAB + 1 + (len(DURATIONS) if tdt else 0)
    join_nodes = [
        helper.make_node("Transpose", ["enc"], ["et"], perm=[0, 2, 1]),
        helper.make_node("Transpose", ["dec"], ["dt"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["et", "w_je"], ["a"]),
        helper.make_node("MatMul", ["dt", "w_jd"], ["b"]),
        helper.make_node("Add", ["a", "b"], ["c"]),
        helper.make_node("Add", ["c", "bias"], ["d"]),
        helper.make_node("Unsqueeze", ["d", "axis1"], ["logits"]),
    ]
    bias = np.zeros((width,), np.float32)
    bias[VOCAB] = 2.5  # the blank likelier, so that words come out
    graph = helper.make_graph(
        join_nodes, "joiner",
        [helper.make_tensor_value_info("enc", TensorProto.FLOAT, ["N", ENC_DIM, 1]),
         helper.make_tensor_value_info("dec", TensorProto.FLOAT, ["N", PRED_HIDDEN, 1])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["N", 1, 1, width])],
        [weight(rng, "w_je", (ENC_DIM, width), 0.8), weight(rng, "w_jd", (PRED_HIDDEN, width), 0.8),
         numpy_helper.from_array(bias, "bias"), numpy_helper.from_array(np.array([1], np.int64), "axis1")])
    save(graph, os.path.join(folder, "joiner.onnx"), {})
    write_tokens(folder)


def make_ctc(folder, rng):
    nodes, inits = encoder_nodes(rng, VOCAB + 1)
    nodes.append(helper.make_node("LogSoftmax", ["h"], ["log_probs"], axis=-1))
    graph = helper.make_graph(
        nodes, "ctc",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", FEAT_DIM, "T"]),
         helper.make_tensor_value_info("x_lens", TensorProto.INT64, ["N"])],
        [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, ["N", "T2", VOCAB + 1]),
         helper.make_tensor_value_info("out_lens", TensorProto.INT64, ["N"])],
        inits)
    metadata = {"vocab_size": VOCAB, "subsampling_factor": SUBSAMPLING, "normalize_type": "per_feature",
                "feat_dim": FEAT_DIM, "model_type": "EncDecCTCModelBPE"}
    save(graph, os.path.join(folder, "model.onnx"), metadata)
    write_tokens(folder)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder, kind = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 7
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    if kind in ("tdt", "rnnt"):
        make_transducer(folder, rng, kind == "tdt")
    elif kind == "ctc":
        make_ctc(folder, rng)
    else:
        print(f"unknown kind {kind}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
