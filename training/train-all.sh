#!/bin/sh
# The recipe of the committed blobs: the three networks trained in parallel from their seeded
# initial weights, each stopping after a fixed number of steps with a fixed thread count, so a
# rerun writes the same blobs byte for byte (see README.md).
#
#   sh train-all.sh <lumenfold-features> <output-folder> <work-folder> [<step-scale>]
#
# <step-scale> (default 1) divides every step and clip count, for a short run of the same
# recipe (the determinism check). Run from training/.
set -eu
tool=$1 out=$2 work=$3 scale=${4:-1}
mkdir -p "$out" "$work"
started=$(date +%s)
n() { echo $(( $1 / scale > 0 ? $1 / scale : 1 )); }
common="--tool $tool --out $out --work $work --seconds 4 --batch 8 --chunk 64 --jobs 2 --seed 17 --valid-clips $(n 16)"

# The core in two stages: trained from its seeded weights, then trained on from that blob with
# more quiet clips, half of their room noise from -66 to -54 dBFS (the loudest a quiet room
# gets, where the core is most tempted to cut), at a lower learning rate, with two more
# closed-loop rounds so that it keeps holding feedback.
(
    /usr/bin/python3 -m lumenfold_training.train --network core $common --threads 1 \
        --clips $(n 240) --clean-clips $(n 120) --quiet-clips $(n 48) --quiet-weight 10 --over-weight 2 --steps $(n 8000) --save-every $(n 200) \
        --loop-rounds 8 --loop-clips $(n 96) > "$work/core.log" 2>&1 &&
    /usr/bin/python3 -m lumenfold_training.train --network core $common --threads 1 --resume "$out/core_weights.bin" --lr 3e-4 \
        --clips $(n 240) --clean-clips $(n 120) --quiet-clips $(n 144) --quiet-weight 14 --quiet-loud-levels -66 -54 --over-weight 2 \
        --steps $(n 1600) --save-every $(n 200) --loop-rounds 2 --loop-clips $(n 96) > "$work/core-quiet.log" 2>&1
) &
core=$!
/usr/bin/python3 -m lumenfold_training.train --network net512 $common --threads 1 \
    --clips $(n 320) --clean-clips $(n 100) --over-weight 2 --steps $(n 5000) --save-every $(n 200) > "$work/net512.log" 2>&1 &
net512=$!
/usr/bin/python3 -m lumenfold_training.train --network morvin $common --threads 1 \
    --clips $(n 240) --clean-clips $(n 120) --over-weight 2 --steps $(n 5000) --save-every $(n 200) > "$work/morvin.log" 2>&1 &
morvin=$!

status=0
for pid in $core $net512 $morvin; do
    wait $pid || status=1
done
tail -n 1 "$work/core.log" "$work/core-quiet.log" "$work/net512.log" "$work/morvin.log"
echo "recipe finished in $(( $(date +%s) - started )) s"
exit $status
