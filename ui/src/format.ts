/**
 * A byte count as decimal megabytes with one digit after the point.
 *
 * The quotient is a double, rounded to the nearest tenth by its exact binary
 * value with halves going up. Number.prototype.toFixed does exactly that (it
 * picks the larger of two equally near candidates), so 1,250,000 bytes give
 * "1.3 MB" while 1,450,000 bytes, whose quotient lies just below 1.45, give
 * "1.4 MB".
 */
export function formatMegabytes(bytes: number): string {
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}
