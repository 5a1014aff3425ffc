import type { Model } from './vyr.js';

export interface ThreeModel<Geometry = any, Material = any, Mesh = any> {
  geometry: Geometry;
  materials: Material[];
  mesh: Mesh;
}

/** The model as a three.js BufferGeometry (a group per material), MeshPhongMaterials and a Mesh;
    THREE is the caller's three module, textures the textures by the key of their map_Kd file. */
export declare function toThree(model: Model, THREE: any, options?: { textures?: Record<string, any> }): ThreeModel;
export default toThree;
