// Lines and rectangles are drawn in their vertex colour.

in vec4 v_Color;

out vec4 fragColor;

void main()
{
    fragColor = v_Color;
}
