"""Training pipeline of the network weights: data made from a seed, features from the
project's own analysis (lumenfold-features), PyTorch models of the three networks, export
in the exact blob layouts."""
