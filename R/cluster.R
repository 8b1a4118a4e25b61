# Standard errors and multiplier draws when subjects are nested in clusters
# (sites, families). Subjects of one cluster may be correlated; clusters are
# independent. The influence values of the subjects of a cluster are then
# summed, and the cluster sums take the place of the subjects' values:
# se = sqrt(c * sum over clusters of (sum of psi)^2) / n, with the
# small-sample factor c = G (n - 1) / ((G - 1) n) of an arm's G clusters and
# n subjects. A cluster of one subject contributes its own influence value
# and c is then exactly 1, so with one subject per cluster every standard
# error here is exactly the unclustered one. Intervals and tests refer to t
# with G - 1 degrees of freedom (cluster_df()).
#
# Influence values come as a matrix with one row per subject and one column
# per tau (or per grid time), on the scale where the unclustered standard
# error of an arm's area is sqrt(sum(psi^2)) / n.

# Sums of the influence values over the subjects of each cluster, one row
# per cluster in the order the clusters first appear (so that clusters of
# one subject keep the subjects' order, and the sums below add the same
# numbers in the same order as the unclustered ones), times the square root
# of the small-sample factor. `cluster`: NULL for independent subjects, in
# which case the rows are the subjects'.
cluster_sums <- function(psi, cluster = NULL) {
  psi <- as.matrix(psi)
  if (is.null(cluster)) {
    return(psi)
  }
  sums <- rowsum(psi, cluster, reorder = FALSE)
  correction <- small_sample_factor(nrow(sums), nrow(psi))
  if (correction == 1) sums else sums * sqrt(correction)
}

# The subject-level variance sum(psi^2) / n^2 is the infinitesimal
# jackknife's, below the jackknife's by the factor (n - 1) / n; summed over
# G clusters whose sums add to 0, the same estimator falls short by
# (G - 1) / G. The factor G (n - 1) / ((G - 1) n) puts the clustered
# variance on the footing of the unclustered one (the cluster jackknife's
# G / (G - 1) relative to the subjects' n / (n - 1)); numerator and
# denominator are whole numbers held exactly, so G = n gives exactly 1.
small_sample_factor <- function(n_clusters, n_subjects) {
  (n_clusters * (n_subjects - 1)) / ((n_clusters - 1) * n_subjects)
}

# Degrees of freedom of the t reference of each arm's intervals and tests:
# its number of clusters less one. A contrast takes the smaller of its two
# arms'; fits without clusters keep the normal reference (table_df()).
cluster_df <- function(cluster) {
  vapply(cluster, function(g) length(unique(g)) - 1, numeric(1))
}

# Degrees of freedom of the multivariate t of draws shared by the arms whose
# clusters `cluster` lists: the smallest arm's number of clusters less one;
# NULL (Gaussian draws) for independent subjects.
draws_df <- function(cluster) {
  if (!is.null(cluster) && !any(vapply(cluster, is.null, logical(1)))) min(cluster_df(cluster))
}

# Standard error of the area at each column (tau) from the cluster sums:
# sqrt(c * sum(S^2)) / n, with n the number of subjects.
clustered_std_error <- function(psi, cluster = NULL) {
  root_sum_squares(cluster_sums(psi, cluster)) / NROW(psi)
}

# Covariance between the arms' areas at each column (tau). Arms are
# independent unless a cluster holds subjects of two arms: then the
# covariance of arms a and b is sum over shared clusters of
# S_a * S_b / (n_a * n_b). `psi` is a named list by arm, `cluster` a list by
# arm of the subjects' clusters (NULL, or a NULL element: independent
# subjects). Returns one arms x arms matrix per column; its diagonal is the
# square of clustered_std_error(), computed the same way, and entries of
# arms sharing no cluster are exactly 0.
arm_covariances <- function(psi, cluster = NULL) {
  cluster <- clusters_by_arm(psi, cluster)
  arms <- names(psi)
  se <- mapply(clustered_std_error, psi, cluster, SIMPLIFY = FALSE)
  scaled <- scaled_cluster_sums(psi, cluster)
  shared <- pairs_sharing_clusters(scaled)
  lapply(seq_len(NCOL(psi[[1]])), function(j) {
    out <- diag(vapply(se, `[`, numeric(1), j)^2, nrow = length(arms))
    dimnames(out) <- list(arms, arms)
    for (pair in shared) {
      rows <- intersect(rownames(scaled[[pair[1]]]), rownames(scaled[[pair[2]]]))
      out[pair[1], pair[2]] <- out[pair[2], pair[1]] <-
        cross_sum(scaled[[pair[1]]][rows, j], scaled[[pair[2]]][rows, j])
    }
    out
  })
}

# The clusters as a list by arm, NULL elements for arms whose subjects are
# independent.
clusters_by_arm <- function(psi, cluster) {
  if (is.null(cluster)) vector("list", length(psi)) else cluster
}

# Each arm's cluster sums divided by its number of subjects, with the
# clusters as row names; an arm without clusters has no rows to share.
scaled_cluster_sums <- function(psi, cluster) {
  mapply(function(p, g) {
    sums <- cluster_sums(p, g) / NROW(p)
    if (is.null(g)) rownames(sums) <- NULL
    sums
  }, psi, cluster, SIMPLIFY = FALSE)
}

# Index pairs (a, b), a < b, of arms with at least one cluster in common.
pairs_sharing_clusters <- function(scaled) {
  if (length(scaled) < 2L) {
    return(list())
  }
  pairs <- utils::combn(length(scaled), 2L, simplify = FALSE)
  Filter(function(p) {
    any(rownames(scaled[[p[1]]]) %in% rownames(scaled[[p[2]]]))
  }, pairs)
}

# Draws of the multiplier process over the columns (the grid of taus or of
# times), one matrix per arm with one row per draw. The multipliers are
# drawn per cluster, so an arm's Gaussian process has covariance
# crossprod(S) / n^2 from its cluster sums S; as its standard errors come
# from G cluster sums, each draw is then divided by an independent
# sqrt(chi-squared(G - 1) / (G - 1)) (t_draws()), the multivariate t whose
# margins are the t references of the pointwise intervals. When no cluster
# spans two arms the arms are independent and drawn arm after arm, each its
# Gaussian draws (with one subject per cluster those without clusters, from
# the same state of the generator) and then its chi-squared ones, with its
# own G; otherwise all arms are drawn jointly, the subjects of a cluster
# sharing its multiplier whatever their arm, and one chi-squared per draw
# with the smallest of the arms' G - 1, the reference of their contrasts.
cluster_multiplier_draws <- function(psi, cluster, n_multiplier) {
  if (is.null(cluster)) {
    return(lapply(psi, multiplier_draws, n_multiplier = n_multiplier))
  }
  cluster <- clusters_by_arm(psi, cluster)
  scaled <- scaled_cluster_sums(psi, cluster)
  if (length(pairs_sharing_clusters(scaled)) == 0L) {
    return(mapply(function(p, g) {
      t_draws(multiplier_draws(cluster_sums(p, g), n_multiplier, NROW(p)), draws_df(list(g)))
    }, psi, cluster, SIMPLIFY = FALSE))
  }
  clusters <- unique(unlist(lapply(scaled, rownames), use.names = FALSE))
  joint <- do.call(cbind, lapply(scaled, function(s) {
    out <- matrix(0, length(clusters), ncol(s))
    out[match(rownames(s), clusters), ] <- s
    out
  }))
  draws <- t_draws(multiplier_draws(joint, n_multiplier, n = 1), draws_df(cluster))
  arm_of_column <- rep(seq_along(scaled), vapply(scaled, ncol, integer(1)))
  lapply(stats::setNames(seq_along(scaled), names(psi)), function(a) {
    draws[, arm_of_column == a, drop = FALSE]
  })
}

# The cluster of every subject, as a list by arm in the subjects' order (the
# rows of their influence values), from the clusters the prepared data
# hold (the column `.cluster` of `vd$baseline`, read per subject with the
# records; see design.R), under the name `label`. Returns NULL when
# `label` is NULL; the attribute `label` names the clusters.
resolve_cluster <- function(label, vd) {
  if (is.null(label)) {
    return(NULL)
  }
  subject_value <- vd$baseline$.cluster
  # the clusters numbered in the order they first appear: integer groups
  # are summed faster than labels
  subject_cluster <- match(subject_value, subject_value)
  by_arm <- arm_slices(subject_cluster, vd$subject_rows, vd$arms)
  # An arm's influence values sum to 0, and so do its cluster sums: one
  # cluster leaves nothing to estimate a variance from.
  single <- vd$arms[cluster_df(by_arm) < 1]
  if (length(single) > 0L) {
    vornix_abort(
      "`cluster` (`", label, "`) puts all subjects of ",
      if (length(single) == 1L) "arm " else "arms ", paste(single, collapse = ", "),
      " in one cluster; standard errors robust to clustering need at least two ",
      "clusters in each arm."
    )
  }
  structure(by_arm, label = label)
}

# Whether a cluster holds subjects of two arms or more, whose estimates are
# then correlated (NULL: no clusters).
clusters_span_arms <- function(cluster) {
  anyDuplicated(unlist(lapply(cluster, unique), use.names = FALSE)) > 0L
}

# Number of distinct clusters over the arms (NULL: no clusters).
count_clusters <- function(cluster) {
  if (is.null(cluster)) NA_integer_ else length(unique(unlist(cluster, use.names = FALSE)))
}

# The clustering step of the influence object (influence.R): each arm's
# standard errors from the cluster sums of its influence values, and, when
# a cluster holds subjects of two arms, the arms' covariances. `clusters`:
# the subjects' clusters as a list by arm (resolve_cluster()); NULL leaves
# the object as it is.
cluster_step <- function(object, clusters) {
  if (is.null(clusters)) {
    return(object)
  }
  object$clusters <- clusters
  object$arms <- Map(with_std_error, object$arms, clusters)
  if (clusters_span_arms(clusters)) {
    object$covariances <- arm_covariances(lapply(object$arms, `[[`, "psi"), clusters)
  }
  object
}

# An arm's fit with the standard error of each estimate from its influence
# values, summed by cluster when `cluster` gives the subjects' clusters.
with_std_error <- function(fit, cluster = NULL) {
  fit$n <- nrow(fit$psi)
  fit$std.error <- clustered_std_error(fit$psi, cluster)
  fit
}
