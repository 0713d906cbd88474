#!/bin/sh
# The recipe of the committed clean-engine tables (engine_runtime0.bin, engine_runtime1.bin,
# engine_active.bin), in two stages on the same clips: the runtimes and the combiner trained
# from their seeded initial weights towards per-band targets, then on from those tables judged
# mostly by the output through the modelled bells, writing the running average of the weights
# at step 700 of a learning-rate fall over 1,000 steps (where check material of the training
# speakers denoised best; see README.md).
# Each stage stops after a fixed number of steps with a fixed thread count, so a rerun on the
# same machine writes the same tables byte for byte (see README.md).
#
#   sh train-engine.sh <lumenfold-engine> <output-folder> <work-folder> [<step-scale>]
#
# <step-scale> (default 1) divides every step and clip count, for a short run of the same
# recipe (the determinism check). Run from training/.
set -eu
tool=$1 out=$2 work=$3 scale=${4:-1}
mkdir -p "$out" "$work"
started=$(date +%s)
n() { echo $(( $1 / scale > 0 ? $1 / scale : 1 )); }

clips="--seed 29 --noise-clips $(n 600) --reverb-clips $(n 250) --clean-clips $(n 150) --valid-clips $(n 24) --seconds 3"
/usr/bin/python3 -m lumenfold_training.engine_train --tool "$tool" --out "$work/stage1" --work "$work" $clips \
    --steps $(n 4500) --lr-steps $(n 4500) --over-weight 8 --saturation-weight 1 --batch 8 --chunk 48 --threads 4 --jobs 8 \
    --save-every $(n 250) > "$work/engine.log" 2>&1
tail -n 1 "$work/engine.log"
/usr/bin/python3 -m lumenfold_training.engine_train --tool "$tool" --out "$out" --work "$work" $clips --init "$work/stage1" \
    --steps $(n 700) --lr-steps $(n 1000) --lr 1e-4 --over-weight 8 --saturation-weight 1 --output-weight 128 \
    --average 0.995 --batch 8 --chunk 48 --threads 8 --jobs 8 --save-every $(n 100) > "$work/engine-stage2.log" 2>&1
tail -n 1 "$work/engine-stage2.log"
echo "recipe finished in $(( $(date +%s) - started )) s"
