// Lines and rectangles: positions in surface pixels, placed by the viewport's projection.
// The loader puts the version line in front of this text.

in vec2 a_Position;
in vec4 a_Color;

uniform mat4 r_proj;
uniform mat4 r_view;

out vec4 v_Color;

void main()
{
    gl_Position = r_proj * r_view * vec4(a_Position, 0.0, 1.0);
    v_Color = a_Color;
}
