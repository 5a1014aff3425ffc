/** The bytes of a file. */
export type Bytes = ArrayBuffer | ArrayBufferView;

export interface LoadOptions {
  /** The material library's text, for every mtllib line whose file `files` lacks. */
  mtl?: string | Bytes;
  /** MTL files and images by name, as the model and its libraries name them. */
  files?: Record<string, string | Bytes>;
  /** The OBJ file's name in messages ("model.obj"); the names in `files` are looked for as the
      library looks for files beside one of this name. */
  name?: string;
  /** A material library that cannot be read is a warning instead of an error. */
  mtlOptional?: boolean;
  /** Each warning of this call and of the model's later operations, line end included; the
      default writes it with console.warn. */
  onWarning?: (line: string) => void;
}

export interface Counts {
  vertices: number;
  normals: number;
  texcoords: number;
  facetnormals: number;
  triangles: number;
  groups: number;
  materials: number;
  colors: number;
  segments: number;
  points: number;
}

export interface Group {
  /** As the g line gives it, the blank after the keyword included. */
  name: string;
  /** Index into materials. */
  material: number;
  triangles: number;
}

export interface TextureMap {
  /** The statement, as the library writes it ("map_Kd", "refl -type cube_top"). */
  keyword: string;
  /** The file name as written. */
  path: string;
  /** The key of `files` the library found for it (a name with backslashes also tried with
      slashes), or null. */
  file: string | null;
  /** Whether the library found a file for it (file is not null). */
  exists: boolean;
  /** The VYR_OPTION_ bits of the options the statement gave. */
  given: number;
  /** The same options by the names the statement gives them ("clamp", "o", "s", ...). */
  options: string[];
  blendu: boolean;
  blendv: boolean;
  colourcorrect: boolean;
  clamp: boolean;
  channel: string;
  boost: number;
  bumpmultiplier: number;
  range: number[];
  offset: number[];
  scale: number[];
  turbulence: number[];
  resolution: number;
  /** The word of -type; a reflection's -type is its keyword instead. */
  type: 'sphere' | 'cube_top' | 'cube_bottom' | 'cube_front' | 'cube_back' | 'cube_left' | 'cube_right';
}

/** A material as vyr.h's VyrMaterial holds it; NaN arrives as null. */
export interface Material {
  name: string;
  diffuse: number[];
  ambient: number[];
  specular: number[];
  /** OpenGL's 0..128 from Ns. */
  shininess: number;
  /** Ns as written. */
  exponent: number;
  emission: number[];
  transmission: number[];
  transmissionform: 'rgb' | 'xyz' | 'spectral';
  transmissionfile: string | null;
  refraction: number;
  opacity: number;
  halo: boolean;
  illum: number;
  sharpness: number;
  roughness: number;
  metallic: number;
  sheen: number;
  clearcoat: number;
  clearcoatroughness: number;
  anisotropy: number;
  anisotropyrotation: number;
  /** The VYR_GIVEN_ bits of the statements the file gave. */
  given: number;
  /** Drawn blended, as the library decides it (vyrMaterialTranslucent): opacity given and below 1. */
  translucent: boolean;
  /** The maps that have a path, in slot order. */
  maps: TextureMap[];
  /** The statements the reader keeps unread, as written. */
  extra: string[];
}

/** The triangles of one material: indices first .. first + count - 1 of Model.indices. */
export interface Draw {
  material: number;
  first: number;
  count: number;
  indices: Uint32Array;
}

/** The library's mode words (vyrParseMode), as vyr convert --mode takes them. */
export type Mode = 'flat' | 'smooth' | 'texcoords' | 'colors' | 'materials';

export interface Written {
  obj: string;
  mtl: string | null;
  /** The material file's name, as the OBJ file's mtllib line names it (relative to the OBJ
      file's folder, folders included). */
  mtlName: string | null;
}

export declare class Model {
  /** x, y, z of every GPU vertex: one per distinct corner (position, normal, texture coordinate). */
  readonly positions: Float32Array;
  /** The corner's normal, else its triangle's facet normal; null without either. */
  readonly normals: Float32Array | null;
  /** u, v per GPU vertex (0 0 at a corner without one), or null. */
  readonly uvs: Float32Array | null;
  /** r, g, b per GPU vertex from the model's vertex colours, or null. */
  readonly colors: Float32Array | null;
  /** Three GPU vertices per triangle, material by material. */
  readonly indices: Uint32Array;
  /** One entry per material with triangles, in material order. */
  readonly draws: Draw[];
  /** Two GPU vertices (indices into positions and the other arrays) per segment of the l lines, in
      file order, for drawing as lines; a segment's end has no normal (0 0 0), and its texture
      coordinate where the l line gives one. */
  readonly segments: Uint32Array;
  /** One GPU vertex per corner of the p lines, in file order, for drawing as points; no normal,
      no texture coordinate. */
  readonly points: Uint32Array;
  readonly counts: Counts;
  /** Newest first, "default" last, as the library keeps them. */
  readonly groups: Group[];
  /** Object names, "" first where faces come before the first o line; empty without o lines. */
  readonly objects: string[];
  readonly materials: Material[];
  readonly mtllib: string | null;
  /** The model's description, a new object at each call, equal to what `vyr info --json` and
      Python's Model.info() give for the same file: counts, extents, groups in file order with their
      material by name, objects, smoothing groups, materials with all their values and maps. */
  info(): Record<string, unknown>;

  /** Centres the model on the origin and scales it into the cube -1..1; returns the factor. */
  fit(): number;
  scale(factor: number): void;
  /** Reverses every triangle's winding and negates the normals. */
  flip(): void;
  /** One unit normal per triangle. */
  facetNormals(): void;
  /** Corner normals smoothed across edges within angle degrees (facet normals made first when missing). */
  vertexNormals(angle: number): void;
  /** Corner normals shared within the file's smoothing groups. */
  smoothingGroupNormals(): void;
  planarTexCoords(): void;
  /** Sphere-map coordinates from the normals; throws without normals. */
  sphereTexCoords(): void;
  /** Merges vertices closer than tolerance on every axis. */
  weld(tolerance: number): void;
  bounds(): { min: number[]; max: number[] };
  /** The model written as OBJ and MTL text; mode by default what the model has; name may hold
      folders but not leave its own ("out/model.obj", not "../model.obj"). */
  toOBJ(options?: { mode?: Mode[]; name?: string }): Written;
  /** The model as one GLB file (glTF 2.0) with the images of its maps from the files given to load. */
  toGLB(): Uint8Array;
  /** Releases the model's memory now; later calls throw. */
  free(): void;
}

/** Reads an OBJ model; rejects with the library's error message. */
export declare function load(source: string | Bytes, options?: LoadOptions): Promise<Model>;

export declare const MTL_OPTIONAL: number;

declare const vyr: { load: typeof load; Model: typeof Model; MTL_OPTIONAL: number };
export default vyr;
