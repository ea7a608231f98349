# Type hints of the package klystron (the native half is klystron._core).

from os import PathLike
from typing import Any, Callable, Literal, Mapping, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

_Path = Union[str, PathLike[str]]
_Table = Union[npt.ArrayLike, Sequence[float]]
_Progress = Union[None, bool, Callable[[int, int], Any]]
_SpaceCharge = Literal["period", "train", "disks"]

__version__: str

class BreakdownWarning(RuntimeWarning): ...

class LimitError(ValueError):
    field: str
    tube: Optional[int]
    value: Union[int, float]
    range: Optional[tuple[float, float]]

class Params:
    fields: tuple[str, ...]
    settings: tuple[str, ...]
    particles: int
    resonators: int
    harmonics: int
    points: int
    plasma_freq: float
    coulomb_decay: float
    space_charge: _SpaceCharge
    relativistic: bool
    gamma0: float
    disk_tunnel: float
    disk_fill: float
    output_gap: bool
    output_am: float
    output_phase: float
    def __init__(
        self,
        *,
        particles: int = ...,
        resonators: int = ...,
        harmonics: int = ...,
        points: int = ...,
        plasma_freq: float = ...,
        coulomb_decay: float = ...,
        am: _Table = ...,
        length: _Table = ...,
        phase: _Table = ...,
        space_charge: _SpaceCharge = ...,
        relativistic: bool = ...,
        gamma0: float = ...,
        disk_tunnel: float = ...,
        disk_fill: float = ...,
        output_gap: bool = ...,
        output_am: float = ...,
        output_phase: float = ...,
    ) -> None: ...
    @property
    def am(self) -> npt.NDArray[np.float64]: ...
    @am.setter
    def am(self, value: _Table) -> None: ...
    @property
    def length(self) -> npt.NDArray[np.float64]: ...
    @length.setter
    def length(self, value: _Table) -> None: ...
    @property
    def phase(self) -> npt.NDArray[np.float64]: ...
    @phase.setter
    def phase(self, value: _Table) -> None: ...
    def check(self) -> None: ...
    @staticmethod
    def read(path: _Path) -> Params: ...
    def write(self, path: _Path) -> None: ...
    def copy(self) -> Params: ...
    def to_dict(self) -> dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def _repr_html_(self) -> str: ...

class Results:
    @property
    def z(self) -> npt.NDArray[np.float32]: ...
    @property
    def particle_phase(self) -> npt.NDArray[np.float32]: ...
    @property
    def velocity(self) -> npt.NDArray[np.float32]: ...
    @property
    def current_harmonics(self) -> npt.NDArray[np.float32]: ...
    @property
    def phase(self) -> npt.NDArray[np.float32]: ...  # deprecated: particle_phase
    @property
    def harmonics(self) -> npt.NDArray[np.float32]: ...  # deprecated: current_harmonics
    @property
    def output_factor(self) -> npt.NDArray[np.float32]: ...
    @property
    def params(self) -> Params: ...
    @property
    def space_charge(self) -> _SpaceCharge: ...
    @property
    def relativistic(self) -> bool: ...
    @property
    def gamma0(self) -> float: ...
    @property
    def disk_tunnel(self) -> float: ...
    @property
    def disk_fill(self) -> float: ...
    @property
    def output_gap(self) -> bool: ...
    @property
    def output_am(self) -> float: ...
    @property
    def output_phase(self) -> float: ...
    @property
    def z_end(self) -> float: ...
    @property
    def rows(self) -> int: ...
    @property
    def breakdown(self) -> Optional[Literal["resonator", "space-charge", "number-range"]]: ...
    @property
    def breakdown_tube(self) -> Optional[int]: ...
    @property
    def breakdown_resonator(self) -> Optional[int]: ...
    @property
    def first_invalid_row(self) -> Optional[int]: ...
    @property
    def last_valid_z(self) -> Optional[float]: ...
    @property
    def efficiency(self) -> Optional[float]: ...
    @property
    def warning(self) -> Optional[str]: ...
    def to_xarray(self) -> Any: ...
    def to_dataframe(self) -> Any: ...
    def _repr_png_(self) -> bytes: ...
    def _repr_html_(self) -> str: ...

@overload
def run(
    params: Params,
    *,
    threads: Optional[int] = None,
    space_charge: Optional[_SpaceCharge] = None,
    relativistic: Optional[bool] = None,
    gamma0: Optional[float] = None,
    disk_tunnel: Optional[float] = None,
    disk_fill: Optional[float] = None,
    output_gap: Optional[bool] = None,
    output_am: Optional[float] = None,
    output_phase: Optional[float] = None,
    progress: _Progress = None,
) -> Results: ...
@overload
def run(tube: Tube, *, threads: Optional[int] = None) -> TubeResults: ...
def render(
    results: Union[Results, FrequencyResponse],
    kind: Literal["phase", "velocity", "harmonics", "frequency-response"] = "phase",
    size: tuple[int, int] = (600, 414),
    fmt: Literal["png", "bmp", "emf", "svg", "pdf"] = "png",
) -> bytes: ...

class Sweep:
    params: Params
    names: tuple[str, ...]
    shape: tuple[int, ...]
    grid: bool
    objective: str
    values: npt.NDArray[np.float64]
    figure: npt.NDArray[np.float64]
    z_at: npt.NDArray[np.float64]
    feasible: npt.NDArray[np.bool_]
    max_harmonics: npt.NDArray[np.float64]
    max_output: npt.NDArray[np.float64]
    best: Optional[int]
    def __len__(self) -> int: ...
    def params_at(self, index: int) -> Params: ...
    def to_xarray(self) -> Any: ...
    def to_dataframe(self) -> Any: ...
    def _repr_html_(self) -> str: ...

class Optimum:
    params: Params
    figure: float
    z_at: float
    values: npt.NDArray[np.float64]
    names: tuple[str, ...]
    objective: str
    algorithm: str
    history: dict[str, npt.NDArray[Any]]
    best: Optional[int]
    def to_dataframe(self) -> Any: ...
    def _repr_html_(self) -> str: ...

def sweep(
    params: Params,
    vary: Optional[Mapping[str, tuple[float, float, int]]] = None,
    objective: str = "i1-max",
    client: Any = None,
    *,
    sets: Optional[Mapping[str, Sequence[float]]] = None,
    threads: Optional[int] = None,
    space_charge: Optional[_SpaceCharge] = None,
    relativistic: Optional[bool] = None,
    gamma0: Optional[float] = None,
    disk_tunnel: Optional[float] = None,
    disk_fill: Optional[float] = None,
    output_gap: Optional[bool] = None,
    output_am: Optional[float] = None,
    output_phase: Optional[float] = None,
    progress: _Progress = None,
    batch: Optional[int] = None,
    force: bool = False,
) -> Sweep: ...
@overload
def optimise(
    params: Params,
    vary: Mapping[str, Optional[tuple[float, float]]],
    objective: str = "i1-end",
    algorithm: str = "direct-l+bobyqa",
    evaluations: int = 1000,
    seed: int = 1,
    *,
    tolerance: float = 1e-6,
    threads: Optional[int] = None,
    space_charge: Optional[_SpaceCharge] = None,
    relativistic: Optional[bool] = None,
    gamma0: Optional[float] = None,
    disk_tunnel: Optional[float] = None,
    disk_fill: Optional[float] = None,
    output_gap: Optional[bool] = None,
    output_am: Optional[float] = None,
    output_phase: Optional[float] = None,
    progress: _Progress = None,
) -> Optimum: ...
@overload
def optimise(
    params: Tube,
    vary: Mapping[str, Optional[tuple[float, float]]],
    objective: str = "efficiency",
    algorithm: str = "direct-l+bobyqa",
    evaluations: int = 300,
) -> tuple[Tube, float, int]: ...

class TubeError(ValueError):
    key: Optional[str]
    value: Optional[float]
    unit: Optional[str]
    range: Optional[str]
    line: Optional[int]

class Cavity:
    position: float
    gap: float
    voltage: Optional[float]
    phase: Optional[float]
    output: bool
    r_over_q: Optional[float]
    q: Optional[float]
    q_ext: Optional[float]
    resonance: Optional[float]
    harmonic: int
    drive_power: Optional[float]
    def __init__(
        self,
        position: float = 0.0,
        gap: float = 0.0,
        voltage: Optional[float] = 0.0,
        phase: Optional[float] = 0.0,
        output: bool = False,
        *,
        r_over_q: Optional[float] = None,
        q: Optional[float] = None,
        q_ext: Optional[float] = None,
        resonance: Optional[float] = None,
        harmonic: int = 1,
        drive_power: Optional[float] = None,
    ) -> None: ...
    @property
    def loaded(self) -> bool: ...

class Tube:
    frequency: float
    beam_voltage: float
    beam_current: float
    beam_radius: float
    tunnel_radius: float
    cavities: list[Cavity]
    particles: int
    points: int
    harmonics: int
    space_charge: _SpaceCharge
    relativistic: bool
    def __init__(
        self,
        frequency: float = 0.0,
        beam_voltage: float = 0.0,
        beam_current: float = 0.0,
        beam_radius: float = 0.0,
        tunnel_radius: float = 0.0,
        cavities: Sequence[Cavity] = (),
        *,
        particles: int = 48,
        points: int = 30,
        harmonics: int = 3,
        space_charge: _SpaceCharge = "disks",
        relativistic: bool = True,
    ) -> None: ...
    @staticmethod
    def example_text() -> str: ...
    @classmethod
    def from_text(cls, text: str, source: str = "<text>") -> Tube: ...
    @classmethod
    def read(cls, path: _Path) -> Tube: ...
    def to_text(self) -> str: ...
    def write(self, path: _Path) -> None: ...
    def check(self) -> None: ...
    def describe(self) -> dict[str, Any]: ...
    def describe_text(self) -> str: ...
    def params(self) -> Params: ...
    def classic_params(self) -> Params: ...

class FrequencyResponse:
    tube: Tube
    frequency: npt.NDArray[np.float64]
    gain_db: npt.NDArray[np.float64]
    output_power: npt.NDArray[np.float64]
    efficiency: npt.NDArray[np.float64]
    electronic_efficiency: npt.NDArray[np.float64]
    broken: npt.NDArray[np.bool_]
    peak_gain_db: float
    peak_frequency: float
    peak_output_power: float
    band: Optional[tuple[float, float]]
    bandwidth: float
    band_open: bool
    def to_xarray(self) -> Any: ...

def frequency_response(
    tube: Tube,
    start: Optional[float] = None,
    stop: Optional[float] = None,
    points: int = 101,
    *,
    threads: Optional[int] = None,
) -> FrequencyResponse: ...

class TubeResults:
    tube: Tube
    results: Results
    metres_per_z: float
    z0: float
    report: Optional[dict[str, Any]]
    z_m: npt.NDArray[np.float64]
    current_harmonics_a: npt.NDArray[np.float64]
    def __getattr__(self, name: str) -> Any: ...
    def to_dataframe(self) -> Any: ...
