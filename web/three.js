// The model as three.js objects: a BufferGeometry with a group per material, and the materials.
// three is the caller's, so that its objects are of the caller's copy of it.

// MTL colours are the colours shown, as sRGB; three lights in linear colour where it manages colour.
function colour(THREE, rgb) {
  return THREE.SRGBColorSpace
    ? new THREE.Color().setRGB(rgb[0], rgb[1], rgb[2], THREE.SRGBColorSpace)
    : new THREE.Color(rgb[0], rgb[1], rgb[2]);
}

function phong(THREE, material, textures) {
  const { translucent } = material;
  const map = material.maps.find((entry) => entry.keyword === 'map_Kd');
  return new THREE.MeshPhongMaterial({
    name: material.name,
    color: colour(THREE, material.diffuse),
    specular: colour(THREE, material.specular),
    shininess: material.shininess,
    emissive: colour(THREE, material.emission),
    opacity: material.opacity,
    transparent: translucent,
    depthWrite: !translucent,
    map: (map && map.file && textures[map.file]) || null,
  });
}

/**
 * toThree(model, THREE, { textures }) gives { geometry, materials, mesh }: the geometry's
 * attributes are the model's arrays (position, and normal, uv, color where it has them), its index
 * the model's, with one group per draw; materials[m] is a MeshPhongMaterial of model material m
 * (one default material when the model has none), its map the textures entry of its map_Kd file.
 */
export function toThree(model, THREE, { textures = {} } = {}) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(model.positions, 3));
  if (model.normals) geometry.setAttribute('normal', new THREE.BufferAttribute(model.normals, 3));
  if (model.uvs) geometry.setAttribute('uv', new THREE.BufferAttribute(model.uvs, 2));
  if (model.colors) geometry.setAttribute('color', new THREE.BufferAttribute(model.colors, 3));
  geometry.setIndex(new THREE.BufferAttribute(model.indices, 1));
  for (const draw of model.draws) geometry.addGroup(draw.first, draw.count, draw.material);
  const materials = model.materials.length
    ? model.materials.map((material) => phong(THREE, material, textures))
    : [new THREE.MeshPhongMaterial()];
  if (model.colors) for (const material of materials) material.vertexColors = true;
  return { geometry, materials, mesh: new THREE.Mesh(geometry, materials) };
}

export default toThree;
