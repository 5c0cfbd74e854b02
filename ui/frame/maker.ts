// The maker's name and website as the About and Help texts link them. The
// address sits under the reserved ".example" name until the project has a
// site of its own.
export const makerName = 'Tarnwick Lab';
export const makerSite = 'https://tarnwicklab.example';
