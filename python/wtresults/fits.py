"""Fits and model curves drawn beside the measured results.

Profiles
    ``fit_power_law`` (the exponent alpha of U(z) = a U_ref (z / z_ref)^alpha)
    and ``fit_log_law`` (roughness length z0 and friction velocity u* of
    U(z) = u* / kappa ln(z / z0)), both by least squares on the heights and
    mean velocities of a vertical profile.
Model curves
    ``exponential_correlation`` (the autocorrelation exp(-tau / T) of the
    integral time scale T), ``integral_time_scale`` (T of a measured
    autocorrelation) and ``gaussian_occurrence`` (the share of a class of
    a normal distribution).
"""

from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np

KARMAN_CONSTANT = 0.4  # von Karman's constant kappa of the logarithmic law


@dataclass(frozen=True)
class PowerLawFit:
    """U / U_ref = coefficient * (z / reference_height) ** alpha."""

    alpha: float  # exponent, dimensionless
    coefficient: float  # U / U_ref at the reference height, dimensionless
    reference_height: float  # z_ref, in the unit of the heights fitted (m full scale)
    point_count: int  # heights that entered the fit

    def velocity(self, height: np.ndarray) -> np.ndarray:
        """U / U_ref of the fitted law at ``height`` (unit of ``reference_height``)."""
        return self.coefficient * (np.asarray(height, dtype=float) / self.reference_height) \
            ** self.alpha


@dataclass(frozen=True)
class LogLawFit:
    """U / U_ref = friction_velocity / kappa * ln(z / roughness_length)."""

    roughness_length: float  # z0, in the unit of the heights fitted (m full scale)
    friction_velocity: float  # u* / U_ref, dimensionless
    point_count: int  # heights that entered the fit
    lowest: float  # lowest and highest height fitted
    highest: float

    def velocity(self, height: np.ndarray) -> np.ndarray:
        """U / U_ref of the fitted law at ``height`` (unit of ``roughness_length``)."""
        return self.friction_velocity / KARMAN_CONSTANT * \
            np.log(np.asarray(height, dtype=float) / self.roughness_length)


def _usable(height: np.ndarray, velocity: np.ndarray, positive_velocity: bool) -> tuple:
    height = np.asarray(height, dtype=float)
    velocity = np.asarray(velocity, dtype=float)
    keep = np.isfinite(height) & np.isfinite(velocity) & (height > 0)
    if positive_velocity:
        keep &= velocity > 0
    return height[keep], velocity[keep]


def fit_power_law(height: np.ndarray, velocity: np.ndarray,
                  reference_height: float) -> PowerLawFit | None:
    """Least-squares power law through a mean-velocity profile.

    Fits ln(U / U_ref) = ln(a) + alpha ln(z / z_ref) by ordinary least squares.

    Parameters
    ----------
    height : array of float
        Heights z of the profile, m (full scale); values that are not
        positive or not finite are left out.
    velocity : array of float
        Mean velocities U / U_ref, dimensionless; values that are not
        positive or not finite are left out with their height.
    reference_height : float
        z_ref in the unit of ``height``, m; the coefficient a is U / U_ref
        of the fitted law there.

    Returns
    -------
    PowerLawFit or None
        None when fewer than two distinct heights remain.
    """
    z, u = _usable(height, velocity, positive_velocity=True)
    if np.unique(z).size < 2 or not reference_height > 0:
        return None
    x = np.log(z / reference_height)
    y = np.log(u)
    slope, intercept = _line(x, y)
    return PowerLawFit(slope, math.exp(intercept), float(reference_height), int(z.size))


def fit_log_law(height: np.ndarray, velocity: np.ndarray) -> LogLawFit | None:
    """Least-squares logarithmic law through the Prandtl-layer part of a profile.

    Fits U / U_ref = A ln(z) + B by ordinary least squares and returns
    u* / U_ref = kappa A and z0 = exp(-B / A), with kappa = 0.4.

    Parameters
    ----------
    height : array of float
        Heights z inside the Prandtl layer, m (full scale); values that are
        not positive or not finite are left out.
    velocity : array of float
        Mean velocities U / U_ref, dimensionless.

    Returns
    -------
    LogLawFit or None
        None when fewer than two distinct heights remain or the velocity
        does not grow with height (no roughness length then).
    """
    z, u = _usable(height, velocity, positive_velocity=False)
    if np.unique(z).size < 2:
        return None
    slope, intercept = _line(np.log(z), u)
    if not slope > 0:
        return None
    return LogLawFit(math.exp(-intercept / slope), KARMAN_CONSTANT * slope, int(z.size),
                     float(z.min()), float(z.max()))


def _line(x: np.ndarray, y: np.ndarray) -> tuple[float, float]:
    """Slope and intercept of the least-squares line y = slope x + intercept."""
    x_mean, y_mean = x.mean(), y.mean()
    dx = x - x_mean
    slope = float(np.dot(dx, y - y_mean) / np.dot(dx, dx))
    return slope, float(y_mean - slope * x_mean)


def exponential_correlation(lag: np.ndarray, time_scale: float) -> np.ndarray:
    """exp(-tau / T): the autocorrelation of integral time scale T.

    Parameters
    ----------
    lag : array of float
        Lag times tau, s.
    time_scale : float
        Integral time scale T, s (positive).
    """
    return np.exp(-np.asarray(lag, dtype=float) / time_scale)


def integral_time_scale(lag_time: np.ndarray, correlation: np.ndarray) -> float:
    """Integral time scale T of a measured autocorrelation, s.

    The trapezoidal integral of R over the lags given, with R taken as zero
    one lag step after the last one: T = dtau (R_0 / 2 + R_1 + ... + R_last),
    the integral LDASTAT computes for its AUTOCORR rows. The lags must be
    evenly spaced from lag 0; the step dtau is taken from the first and the
    last lag, so that the rounding of the printed lag times does not enter.
    NaN for fewer than two lags.

    Parameters
    ----------
    lag_time : array of float
        Lag times, s, increasing from 0.
    correlation : array of float
        R at those lags, dimensionless.
    """
    lag_time = np.asarray(lag_time, dtype=float)
    correlation = np.asarray(correlation, dtype=float)
    if lag_time.size < 2:
        return math.nan
    step = (lag_time[-1] - lag_time[0]) / (lag_time.size - 1)
    return float(step * (correlation.sum() - 0.5 * correlation[0]))


def gaussian_occurrence(centre: np.ndarray, mean: float, deviation: float,
                        width: float) -> np.ndarray:
    """Share of a normal distribution in classes of ``width`` around ``centre``.

    pdf(centre) * width: the normalised occurrence a histogram of that class
    width shows for normally distributed values (classes narrow against the
    deviation). Same unit for all arguments (e.g. U / U_ref).
    """
    centre = np.asarray(centre, dtype=float)
    if not deviation > 0:
        return np.full_like(centre, np.nan)
    return width / (deviation * math.sqrt(2.0 * math.pi)) * \
        np.exp(-0.5 * ((centre - mean) / deviation) ** 2)
